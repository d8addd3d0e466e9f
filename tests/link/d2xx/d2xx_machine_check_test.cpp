// What the doctor learns from FTDI's library, played by the stand-in: its version, each adapter
// with its COM port and latency timer, an adapter held elsewhere, and a library that is missing.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "link/d2xx/d2xx_machine_check.h"
#include "standin_library.h"

namespace korvo {

void PrintTo(const MachineFinding& finding, std::ostream* out) {
    *out << "{" << static_cast<int>(finding.fact) << ", '" << finding.port << "', '"
         << finding.subject << "', '" << finding.value << "'}";
}

namespace testing {
namespace {

using F = MachineFact;

const MachineFinding kLibrary{F::D2xxFound, "", KORVO_D2XX_STANDIN, "1.04.26"};

struct D2xxCheckCase {
    const char* name;
    const char* faults;
    std::vector<MachineFinding> expected;
};

void PrintTo(const D2xxCheckCase& c, std::ostream* out) {
    *out << c.name;
}

class D2xxMachineCheck : public ::testing::TestWithParam<D2xxCheckCase> {};

TEST_P(D2xxMachineCheck, FindsTheLibraryAndEachAdapter) {
    StandInLibrary standIn;
    ASSERT_TRUE(standIn.loaded());
    ASSERT_TRUE(standIn.Configure(GetParam().faults));
    EXPECT_EQ(CheckD2xxMachine(KORVO_D2XX_STANDIN), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, D2xxMachineCheck,
    ::testing::Values(
        D2xxCheckCase{"OneAdapterAtTheDefaultLatency",
                      "",
                      {kLibrary,
                       {F::AdapterWithPort, "COM3", "KORVO001", "Fendral Serial Link"},
                       {F::LatencySlow, "COM3", "KORVO001", "16"}}},
        D2xxCheckCase{"TwoAdaptersAtOneMillisecond",
                      "devices=2,latency=1",
                      {kLibrary,
                       {F::AdapterWithPort, "COM3", "KORVO001", "Fendral Serial Link"},
                       {F::AdapterWithPort, "COM4", "KORVO002", "Fendral Serial Link"},
                       {F::LatencyGood, "COM3", "KORVO001", "1"},
                       {F::LatencyGood, "COM4", "KORVO002", "1"}}},
        // FT_DEVICE_NOT_OPENED (3): another program has it.
        D2xxCheckCase{"HeldByAnotherProgram",
                      "status=FT_OpenEx:*:3",
                      {kLibrary, {F::AdapterBusy, "", "KORVO001", "Fendral Serial Link"}}},
        // A library too old to tell its version, and a port without a COM number.
        D2xxCheckCase{"NoVersionNoComPort",
                      "status=FT_GetLibraryVersion:*:17,status=FT_GetComPortNumber:*:17",
                      {{F::D2xxFound, "", KORVO_D2XX_STANDIN, ""},
                       {F::AdapterWithPort, "", "KORVO001", "Fendral Serial Link"},
                       {F::LatencySlow, "", "KORVO001", "16"}}},
        D2xxCheckCase{"ListingFails",
                      "status=FT_CreateDeviceInfoList:*:4",
                      {kLibrary, {F::NoAdapter, "", "", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(D2xxMachineCheckWithoutLibrary, SaysTheLibraryIsMissing) {
    const std::string missing = std::string(KORVO_D2XX_STANDIN_FOLDER) + "/none/libftd2xx.so";
    EXPECT_EQ(CheckD2xxMachine(missing.c_str()),
              (std::vector<MachineFinding>{{F::D2xxMissing, "", missing, ""}}));
}

// A library without the listing calls cannot say which adapters there are.
TEST(D2xxMachineCheckWithoutListing, SaysTheLibraryIsMissing) {
    EXPECT_EQ(CheckD2xxMachine(KORVO_D2XX_STANDIN_WITHOUT_LISTING),
              (std::vector<MachineFinding>{
                  {F::D2xxMissing, "", KORVO_D2XX_STANDIN_WITHOUT_LISTING, ""}}));
}

}  // namespace
}  // namespace testing
}  // namespace korvo
