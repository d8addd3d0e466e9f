// What keeping the record costs an operation: a single-board run opens the record, begins its
// row and finishes it; with --all the record stays open and each board begins and finishes one.
// On the file system of the folder given (default: the temporary folder), which is where fsync's
// cost lies. Run: korvo-record-bench [--benchmark_repetitions=5] (KORVO_BENCH_FOLDER=DIR).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "record/process_identity.h"
#include "record/sqlite_record.h"

namespace {

using korvo::record::RecordEntry;
using korvo::record::RecordStatus;
using korvo::record::SqliteRecord;

std::filesystem::path BenchFile() {
    const char* folder = std::getenv("KORVO_BENCH_FOLDER");
    const std::filesystem::path base =
        folder != nullptr ? std::filesystem::path(folder) : std::filesystem::temp_directory_path();
    return base / "korvo-record-bench.sqlite3";
}

RecordEntry Row() {
    RecordEntry entry;
    entry.key = korvo::record::NewRecordKey();
    entry.started = korvo::record::UtcNow();
    entry.host = korvo::record::HostName();
    entry.user = korvo::record::UserName();
    entry.process = korvo::record::ProcessIdentity();
    entry.command = "write";
    entry.imageSource = "carried";
    entry.label = "bench";
    return entry;
}

// One operation's row: begun, then finished. False when the record could not be written.
bool WriteRow(SqliteRecord* store) {
    RecordEntry entry = Row();
    if (store == nullptr || !store->Begin(entry).ok()) {
        return false;
    }
    entry.ended = korvo::record::UtcNow();
    entry.outcome = "done";
    entry.exitCode = 0;
    entry.durationMs = 21000;
    entry.state = korvo::record::EntryState::Finished;
    return store->Finish(entry).ok();
}

void OpenBeginFinish(benchmark::State& state) {
    const auto path = BenchFile();
    std::filesystem::remove(path);
    for (auto _ : state) {
        RecordStatus status;
        auto store = SqliteRecord::Open(path.string(), SqliteRecord::Access::ReadWrite, status);
        if (!WriteRow(store.get())) {
            state.SkipWithError("the record could not be written");
            break;
        }
    }
    std::filesystem::remove(path);
}
BENCHMARK(OpenBeginFinish)->Unit(benchmark::kMillisecond);

void BeginFinishOnOpenRecord(benchmark::State& state) {
    const auto path = BenchFile();
    std::filesystem::remove(path);
    RecordStatus status;
    auto store = SqliteRecord::Open(path.string(), SqliteRecord::Access::ReadWrite, status);
    for (auto _ : state) {
        if (!WriteRow(store.get())) {
            state.SkipWithError("the record could not be written");
            break;
        }
    }
    store.reset();
    std::filesystem::remove(path);
}
BENCHMARK(BeginFinishOnOpenRecord)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
