// A serial rig whose simulated card can be inspected sector by sector against
// the installation the session uses, and whose terminal's report of each
// card step is kept, so the order of a sequence's steps can be checked.
#pragma once

#include "card_setup.h"
#include "serial_rig.h"

#include <mutex>
#include <string>
#include <vector>

namespace velk::test {

class CardFlowTest : public RigTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The installation the session uses (the settings it read when it opened).
    static termsim::Installation Installation();
    static uint32_t Serial();
    static termsim::SectorState State(uint8_t sector);
    static termsim::MifareCard Card();
    // "WriteSectorKey 1", "ReadSectorData 2", ... since the last call.
    std::vector<std::string> TakeSteps();
    uint64_t Frames() const { return rig->sim.FramesReceived(); }

  private:
    static void OnPrint(const char* line, void* context);
    std::mutex mu_;
    std::vector<std::string> steps_;
};

} // namespace velk::test
