#pragma once

#include <cstdint>

namespace transfer {

// Converts the body of a handheld DATA file arriving on the loop to DOS text.
void convertDataFile(std::uint16_t blocks, const std::uint8_t* header);
void formatDataNumber(const std::uint8_t* number, std::int32_t remaining);

}  // namespace transfer
