// The frame assembler for host programs: the library's own assembler
// (velk100/frames/frame_assembler.h), the one implementation the session
// also runs when reply assembly is on. Kept here so that hosts, tools and
// tests include "frame_assembler.h" from velk_host as before.
#pragma once

#include "frames/frame_assembler.h"

namespace velk::host {

using FrameAssembler = proto::FrameAssembler;

} // namespace velk::host
