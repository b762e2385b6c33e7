/*
 * bringUpChip sets the loop chip up first; devicePass then services it through the same loop
 * globals, pass by pass.
 */
#include "bench/device_pass.h"

#include <cstdint>

#include "core/program_state.h"
#include "loop/byte_queue.h"
#include "loop/loop_device.h"
#include "loop/loop_port.h"
#include "program/program_load.h"

namespace bench {

void bringUpChip() {
    program::loadProgramState();
    loop::PortMap& map = loop::port.portMap;
    map.r0 = 0x1700;
    map.r1 = 0x1701;
    map.r2 = 0x1702;
    map.r3 = 0x1703;
    map.r4 = 0x1704;
    map.r7 = 0x1707;
    loop::startChip();
    loop::cardPresent();
    loop::releaseChip();
}

void devicePass() {
    loop::servicePoll();
    std::uint8_t byte = 0;
    // The byte is taken only to drain the queue; its value is dropped.
    loop::receiveQueue.get(byte);
}

}  // namespace bench
