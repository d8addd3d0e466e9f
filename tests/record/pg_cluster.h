// A throwaway PostgreSQL cluster for tests: made with initdb in a folder of its own, started with
// pg_ctl on a free loopback port, as the unprivileged user "nobody" when the tests run as root
// (the server refuses root), and removed with its folder at the end.
#pragma once

#include <string>

namespace korvo::testing {

class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // False, with the reason in `problem`, when the cluster could not be made or started.
    bool running() const { return m_running; }
    const std::string& problem() const { return m_problem; }

    // The URL of database `database`, with this password (the right one unless given).
    std::string Url(const std::string& database, const std::string& password = kPassword) const;
    // Makes an empty database; false when it cannot.
    bool CreateDatabase(const std::string& name);
    // Stops the server, as an unreachable one, and starts it again.
    bool Stop();
    bool Start();
    // Stops every process of the server with SIGSTOP, as a server that takes connections and
    // answers nothing, and lets them go on with SIGCONT. The cluster's end lets them go on.
    bool Pause();
    bool Resume();

    static constexpr const char* kPassword = "korvo-test-password";

private:
    bool Run(const std::string& command);
    bool SignalServer(int signal);

    std::string m_folder;
    int m_port = 0;
    bool m_asNobody = false;
    bool m_running = false;
    bool m_paused = false;
    std::string m_problem;
};

}  // namespace korvo::testing
