// The demo's serial session runs with both session options on: the library
// assembles the replies itself and the serial reader hands a reply on at its
// last byte. The host then only watches the bytes it receives.
#pragma once

// Switches reply assembly and frame-end delivery on for the open serial
// session and says so. False when the library refused either.
bool SwitchOnFastSerial();
