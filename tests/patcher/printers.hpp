/*
 * Prints Fault and Failure values through PrintTo overloads, which GoogleTest finds by
 * argument-dependent lookup, so they must stay in those types' namespace.
 */
#pragma once

// Readable failures in test messages.

#include <ostream>

#include "patcher/faults.hpp"

namespace brimlow {

inline void PrintTo(Fault fault, std::ostream* os) {
    *os << fault_message(fault);
}

inline void PrintTo(const Failure& failure, std::ostream* os) {
    *os << fault_message(failure.fault) << " at " << std::hex
        << static_cast<std::uint32_t>(failure.step) << std::dec;
}

}  // namespace brimlow
