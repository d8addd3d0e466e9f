// korvo-flash with a record shared by a line of stations, on a PostgreSQL cluster the test
// starts itself: a server that refuses a new station (a wrong password) never stops a flash,
// the row waits on the station, and the next run with the right address sends it, once.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "korvo_flash_rig.h"
#include "pg_cluster.h"

namespace korvo::testing {
namespace {

std::vector<nlohmann::json> JsonRows(const std::string& out) {
    std::vector<nlohmann::json> rows;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        rows.push_back(nlohmann::json::parse(line));
    }
    return rows;
}

TEST(KorvoFlashSharedRecord, ARefusedStationKeepsItsRowsUntilTheServerTakesThemOnce) {
    PgCluster cluster;
    ASSERT_TRUE(cluster.running()) << cluster.problem();
    ASSERT_TRUE(cluster.CreateDatabase("line"));
    const std::string right = cluster.Url("line");
    const std::string wrong = cluster.Url("line", "not-the-password");
    FlashRig rig;
    // A new station: its state folder is not there yet.
    rig.stationRecord = rig.File("state/korvo-flash/record.sqlite3");

    ASSERT_EQ(rig.Run({"write", "--json", "--record", wrong, "--label", "first"}), 0)
        << rig.err.str();
    EXPECT_TRUE(rig.BoardHolds(rig.image));
    EXPECT_FALSE(rig.JsonLines().back().contains("recorded"));
    EXPECT_NE(rig.err.str().find("cannot be reached"), std::string::npos) << rig.err.str();
    EXPECT_NE(rig.err.str().find("password authentication failed"), std::string::npos)
        << rig.err.str();
    EXPECT_EQ(rig.err.str().find("not-the-password"), std::string::npos) << rig.err.str();

    // The next run sends what the station owes before its own row.
    ASSERT_EQ(rig.Run({"verify", "--record", right, "--label", "second"}), 0) << rig.err.str();
    EXPECT_EQ(rig.err.str().find("cannot be reached"), std::string::npos) << rig.err.str();
    ASSERT_EQ(rig.Run({"record", "--json", "--record", right}), 0) << rig.err.str();
    const auto rows = JsonRows(rig.out.str());
    ASSERT_EQ(rows.size(), 2U) << rig.out.str();
    EXPECT_EQ(rows[0]["label"], "first");
    EXPECT_EQ(rows[0]["outcome"], "done");
    EXPECT_EQ(rows[1]["label"], "second");
    EXPECT_EQ(rows[1]["outcome"], "equal");

    // Nothing is owed any more, and sending again sends nothing twice.
    ASSERT_EQ(rig.Run({"record", "--sync", "--json", "--record", right}), 0) << rig.err.str();
    EXPECT_EQ(rig.JsonLines().back()["sent"], 0);
    ASSERT_EQ(rig.Run({"record", "--json", "--record", right}), 0) << rig.err.str();
    EXPECT_EQ(JsonRows(rig.out.str()).size(), 2U);
}

}  // namespace
}  // namespace korvo::testing
