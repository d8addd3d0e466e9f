// What the record's tests share: a folder of their own, the stores to run on, rows to keep,
// and the row writer run as several processes at once.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "record/open_record.h"
#include "record/process_identity.h"
#include "record/record_entry.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "pg_cluster.h"

extern char** environ;
#endif

namespace korvo::record {

class TempFolder {
public:
    TempFolder() {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "." + test->name();
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        path = std::filesystem::temp_directory_path() / ("korvo-record-test-" + name);
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

enum class Store { Sqlite, Postgres };

inline std::string StoreName(Store store) {
    return store == Store::Sqlite ? "Sqlite" : "Postgres";
}

#ifdef _WIN32
// A shared record needs a server, which the Windows program does not reach.
inline const auto kStores = ::testing::Values(Store::Sqlite);
#else
inline const auto kStores = ::testing::Values(Store::Sqlite, Store::Postgres);

// One cluster for every test of this program, removed when it ends.
inline testing::PgCluster& Cluster() {
    static testing::PgCluster cluster;
    return cluster;
}
#endif

// A new, empty place for a record of the kind `store`: a file in `folder`, or a database of
// its own on the cluster.
inline std::string NewLocation(Store store, const TempFolder& folder) {
    if (store == Store::Sqlite) {
        return folder.File("record.sqlite3");
    }
#ifdef _WIN32
    ADD_FAILURE() << "no server on Windows";
    return {};
#else
    static int databases = 0;
    const std::string name = "record" + std::to_string(++databases);
    EXPECT_TRUE(Cluster().running()) << Cluster().problem();
    EXPECT_TRUE(Cluster().CreateDatabase(name));
    return Cluster().Url(name);
#endif
}

inline std::unique_ptr<RecordStore> OpenForWriting(const std::string& location) {
    RecordStatus status;
    auto record = OpenRecord(location, true, status);
    EXPECT_TRUE(status.ok()) << status.detail;
    return record;
}

inline std::vector<RecordEntry> All(RecordStore& record, const RecordFilter& filter = {}) {
    std::vector<RecordEntry> rows;
    const RecordStatus status = record.Find(filter, rows);
    EXPECT_TRUE(status.ok()) << status.detail;
    return rows;
}

inline RecordEntry Started(const std::string& label, const std::string& started = UtcNow()) {
    RecordEntry e;
    e.key = NewRecordKey();
    e.started = started;
    e.host = HostName();
    e.user = "ana";
    e.programVersion = "1.7";
    e.process = ProcessIdentity();
    e.command = "write";
    e.adapterSerial = "KORVO001";
    e.adapterDescription = "Fendral Serial Link";
    e.adapterPort = "pci-0000:00:14.0-usb-0:2:1.0-port0";
    e.boardVersion = "1.6";
    e.imageSource = "carried";
    e.imageVersion = "1.8";
    e.imageSha256 = "aef6499d60d58863b46b7f2c88ba19f28a564707337d2cff2195a53a0aa5d7f3";
    e.label = label;
    return e;
}

inline void Finished(RecordEntry& e, const std::string& outcome, int exitCode) {
    e.ended = UtcNow();
    e.outcome = outcome;
    e.exitCode = exitCode;
    e.failedAttempts = 3;
    e.blocksRewritten = 2;
    e.durationMs = 21'004;
    e.boardVersion = "1.8";
}

// Runs the row writer `count` times at once, each writing `rows` rows; true when all succeed.

#ifdef _WIN32
// Runs the row writer, found beside this program, `count` times at once, each writing `rows`
// rows; true when all succeed.
inline bool RunWriters(const std::string& path, int count, int rows,
                       const std::string& extra = {}) {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    const std::string writer =
        (std::filesystem::path(self).parent_path() / "record_writer.exe").string();
    std::vector<PROCESS_INFORMATION> children;
    bool ok = true;
    for (int n = 0; n < count; ++n) {
        std::string line = "\"" + writer + "\" \"" + path + "\" " + std::to_string(rows) +
                           " writer" + std::to_string(n) + (extra.empty() ? "" : " " + extra);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (!CreateProcessA(writer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            nullptr, &startup, &child)) {
            ok = false;
            break;
        }
        children.push_back(child);
    }
    for (const PROCESS_INFORMATION& child : children) {
        DWORD code = 1;
        ok = WaitForSingleObject(child.hProcess, INFINITE) == WAIT_OBJECT_0 &&
             GetExitCodeProcess(child.hProcess, &code) && code == 0 && ok;
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    return ok;
}
#else
// Starts the row writer with `args`; its pid, or 0 when it cannot start.
inline pid_t StartWriter(std::vector<std::string> args) {
    args.insert(args.begin(), KORVO_RECORD_WRITER);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    return posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? child : 0;
}

// Kills a writer with SIGKILL, as a crash or a pulled plug would end it, and waits for it.
inline void KillAndReap(pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
}

// Runs the row writer `count` times at once, each writing `rows` rows; true when all succeed.
inline bool RunWriters(const std::string& path, int count, int rows,
                       const std::string& extra = {}) {
    std::vector<pid_t> children;
    for (int n = 0; n < count; ++n) {
        std::vector<std::string> args{path, std::to_string(rows), "writer" + std::to_string(n)};
        if (!extra.empty()) {
            args.push_back(extra);
        }
        const pid_t child = StartWriter(args);
        if (child == 0) {
            return false;
        }
        children.push_back(child);
    }
    bool ok = true;
    for (const pid_t child : children) {
        int status = 0;
        ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
             ok;
    }
    return ok;
}
#endif

}  // namespace korvo::record
