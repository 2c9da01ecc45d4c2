// The calling process's address space as the module's user-memory services
// see it.
//
//   add(ptr, bytes)          a range the process owns: passes the range check,
//                            copies succeed
//   addFaulting(ptr, bytes)  a range inside the address space whose pages are
//                            not there: passes the range check, copies fault
//   remove(ptr)              forgets the range starting at ptr
//   rangeOk(ptr, bytes)      the range check (verify_area); 0 bytes always pass
//   copyOk(ptr, bytes)       whether a copy of these bytes succeeds
//
// Later ranges take precedence over earlier ones where they overlap, so a
// faulting range can punch a hole into a good one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class UserMemory {
  public:
    void add(const void* ptr, std::size_t bytes) { regions_.push_back({addr(ptr), bytes, false}); }
    void addFaulting(const void* ptr, std::size_t bytes) {
        regions_.push_back({addr(ptr), bytes, true});
    }
    void remove(const void* ptr);
    void clear() { regions_.clear(); }

    bool rangeOk(const void* ptr, std::size_t bytes) const;
    bool copyOk(const void* ptr, std::size_t bytes) const;

  private:
    struct Region {
        std::uintptr_t begin;
        std::size_t bytes;
        bool faulting;
        bool contains(std::uintptr_t a) const { return a >= begin && a - begin < bytes; }
    };
    static std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
    // The innermost (latest) region holding byte `a`, or nullptr.
    const Region* regionOf(std::uintptr_t a) const;

    std::vector<Region> regions_;
};

}  // namespace host
