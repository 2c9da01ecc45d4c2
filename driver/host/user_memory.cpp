/*
 * The process's ranges are kept as a list in the order added. Copies look each byte up from the
 * newest range back, so a later range shadows an earlier one. The range check accepts any byte
 * that any range covers, good or faulting.
 */
#include "driver/host/user_memory.h"

#include <algorithm>

namespace host {

void UserMemory::remove(const void* ptr) {
    // Searching from the back removes the most recently added range with that start, and an older
    // duplicate stays; std::next(it).base() is the forward iterator at the same element.
    auto it = std::find_if(regions_.rbegin(), regions_.rend(),
                           [&](const Region& r) { return r.begin == addr(ptr); });
    if (it != regions_.rend()) regions_.erase(std::next(it).base());
}

const UserMemory::Region* UserMemory::regionOf(std::uintptr_t a) const {
    for (auto it = regions_.rbegin(); it != regions_.rend(); ++it) {
        if (it->contains(a)) return &*it;
    }
    return nullptr;
}

bool UserMemory::rangeOk(const void* ptr, std::size_t bytes) const {
    // Any region, good or faulting, is inside the address space; hop from
    // region end to region end so huge counts cost nothing.
    std::uintptr_t pos = addr(ptr);
    const std::uintptr_t end = pos + bytes;
    // A range that wraps past the top of the address space fails outright.
    if (end < pos) return false;
    while (pos < end) {
        std::uintptr_t reach = pos;
        for (const Region& r : regions_) {
            if (r.contains(pos)) reach = std::max(reach, r.begin + r.bytes);
        }
        // Each pass jumps to the farthest end among ranges holding pos. With ranges
        // [0x1000,0x1100) and [0x1080,0x1280), pos goes 0x1000, then 0x1100, then 0x1280; no range
        // at pos means a gap.
        if (reach == pos) return false;
        pos = reach;
    }
    return true;
}

bool UserMemory::copyOk(const void* ptr, std::size_t bytes) const {
    const std::uintptr_t begin = addr(ptr);
    // Checked byte by byte through regionOf, so cost grows with the count and the newest range
    // decides each byte.
    for (std::size_t i = 0; i < bytes; ++i) {
        const Region* r = regionOf(begin + i);
        if (r == nullptr || r->faulting) return false;
    }
    return true;
}

}  // namespace host
