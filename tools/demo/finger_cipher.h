// velkdemo's fingerprint, cipher and port-list part.
#pragma once

#include "simulator.h"

#include <cstdint>
#include <functional>
#include <vector>

// Enrols a finger on the simulated module and finds it again, uploads its
// template and shows the 0x19 frames arriving (terminalFrames is where the
// host window keeps the frames terminals send on their own), enciphers and
// deciphers a record, and prints this machine's serial ports. flushLog prints
// what the terminal reported. Returns the number of steps that misbehaved.
int RunFingerprintAndCipher(velk::termsim::Simulator& sim,
                            std::vector<std::vector<uint8_t>>& terminalFrames,
                            const std::function<void()>& flushLog);
