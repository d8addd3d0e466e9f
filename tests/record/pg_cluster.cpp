/*
 * Builds, runs and removes a private PostgreSQL server by driving initdb and pg_ctl through the
 * shell. The constructor works in a fixed order (folder, port, ownership, password file, initdb,
 * start), and a step that fails stores its reason in m_problem and returns with m_running still
 * false. Shell commands go through Run, which switches user when m_asNobody is set, so that flag
 * must be settled before the first command. Pausing goes round pg_ctl and signals the processes
 * found in /proc. The destructor undoes a pause, then stops the server, then deletes the folder.
 */
#include "pg_cluster.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace korvo::testing {

namespace {

constexpr const char* kUser = "korvo";

// A loopback port that nothing listens on now.
int FreePort() {
    // The port in `address` is 0, so bind lets the kernel choose one and getsockname reads back
    // which. When either call fails the result is 0.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

// Adds quotes and escapes nothing, so the text must hold no single quote, except where Run wraps a
// whole command.
std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

PgCluster::PgCluster() {
    char folder[] = "/tmp/korvo-pg-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        m_problem = "cannot make a folder";
        return;
    }
    m_folder = folder;
    m_port = FreePort();
    m_asNobody = geteuid() == 0;
    if (m_asNobody) {
        std::filesystem::permissions(m_folder, std::filesystem::perms::all);
        if (chown(m_folder.c_str(), 65534, 65534) != 0) {
            m_problem = "cannot give the folder to nobody";
            return;
        }
    }
    std::ofstream(m_folder + "/password") << kPassword << "\n";
    if (!Run(std::string(KORVO_PG_BINDIR) + "/initdb -D " + Quoted(m_folder + "/data") + " -U " +
             kUser + " --auth-local=trust --auth-host=scram-sha-256 --pwfile=" +
             Quoted(m_folder + "/password") + " -E UTF8 --no-sync > " +
             Quoted(m_folder + "/initdb.log") + " 2>&1")) {
        m_problem = "initdb failed: see " + m_folder + "/initdb.log";
        return;
    }
    m_running = Start();
    if (!m_running) {
        m_problem = "the server did not start: see " + m_folder + "/server.log";
    }
}

PgCluster::~PgCluster() {
    // Comes before the stop: a process held by SIGSTOP does not act on the shutdown signal until
    // it is continued, and pg_ctl -w would wait for it.
    Resume();
    if (m_running) {
        Run(std::string(KORVO_PG_BINDIR) + "/pg_ctl -D " + Quoted(m_folder + "/data") +
            " -m immediate -w stop > /dev/null 2>&1");
    }
    if (!m_folder.empty()) {
        // With an error_code, remove_all reports a failure there and does not throw out of the
        // destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
}

bool PgCluster::Run(const std::string& command) {
    // The command already holds quoted paths. Their quotes close and reopen the outer ones, and
    // the pieces still join into one argument because the paths hold no blanks. Redirections stay
    // inside that argument, so nobody's shell opens the log files.
    const std::string line = m_asNobody ? "runuser -u nobody -- sh -c " + Quoted(command) : command;
    return std::system(line.c_str()) == 0;
}

bool PgCluster::Start() {
    // Uses the same port and data folder each time, so URLs and databases outlive a Stop. The
    // socket goes into the cluster's own folder (-k), and -w waits until the server is ready.
    m_running =
        Run(std::string(KORVO_PG_BINDIR) + "/pg_ctl -D " + Quoted(m_folder + "/data") + " -l " +
            Quoted(m_folder + "/server.log") + " -o \"-p " + std::to_string(m_port) + " -k " +
            m_folder + " -c listen_addresses=127.0.0.1 -c fsync=off\" -w start > /dev/null 2>&1");
    return m_running;
}

bool PgCluster::Stop() {
    m_running = !Run(std::string(KORVO_PG_BINDIR) + "/pg_ctl -D " + Quoted(m_folder + "/data") +
                     " -m fast -w stop > /dev/null 2>&1");
    return !m_running;
}

// The server's processes: the postmaster, as its pid file names it, and its children.
bool PgCluster::SignalServer(int signal) {
    std::ifstream pidFile(m_folder + "/data/postmaster.pid");
    pid_t postmaster = 0;
    // kill takes 0 or a negative pid as a process group, so such a number must not get through.
    if (!(pidFile >> postmaster) || postmaster <= 0) {
        return false;
    }
    std::vector<pid_t> processes{postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // pid (comm) state ppid ...: the command's name may hold blanks, so read after its ')'.
        std::ifstream statFile(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(statFile)), {});
        // From "812 (postgres) S 800 ..." the rest is " S 800 ...", which gives state S and parent
        // 800. A process that ended since the listing gives no text, hence no ')', and is passed
        // over.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == postmaster) {
            processes.push_back(std::stoi(name));
        }
    }
    // A child that ended meanwhile (the postmaster reaps the ones that were ending) is no
    // failure.
    bool ok = true;
    for (const pid_t pid : processes) {
        // kill stands before `&& ok` so that the remaining processes are signalled even after one
        // has failed.
        ok = (kill(pid, signal) == 0 || errno == ESRCH) && ok;
    }
    return ok;
}

bool PgCluster::Pause() {
    m_paused = SignalServer(SIGSTOP);
    return m_paused;
}

bool PgCluster::Resume() {
    if (!m_paused) {
        return true;
    }
    // A failed SIGCONT leaves m_paused set, so a later Resume, such as the destructor's, tries
    // again.
    m_paused = !SignalServer(SIGCONT);
    return !m_paused;
}

std::string PgCluster::Url(const std::string& database, const std::string& password) const {
    return "postgresql://" + std::string(kUser) + ":" + password +
           "@127.0.0.1:" + std::to_string(m_port) + "/" + database;
}

bool PgCluster::CreateDatabase(const std::string& name) {
    // CREATE DATABASE needs a connection to a database that exists already, here "postgres".
    // PQfinish is due even when the connection failed.
    PGconn* connection = PQconnectdb(Url("postgres").c_str());
    bool ok = PQstatus(connection) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(connection, ("CREATE DATABASE \"" + name + "\"").c_str());
        ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    PQfinish(connection);
    return ok;
}

}  // namespace korvo::testing
