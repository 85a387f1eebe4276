// SPDX-License-Identifier: MIT
// The process-wide handle table. A handle carries its slot and the slot's
// generation, and freed slots are reused last, so a stale or made-up value
// fails with ERROR_INVALID_HANDLE instead of reaching another object.
#include "platform/kernel32/detail/internal.h"

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

namespace kernel32 {
namespace detail {
namespace {

constexpr unsigned kGenerationBits = sizeof(std::uintptr_t) * 4;
constexpr std::uintptr_t kGenerationMask = (std::uintptr_t{1} << kGenerationBits) - 1;

struct Slot {
  std::uintptr_t generation = 1;
  std::shared_ptr<Object> object;
};

struct Table {
  std::mutex mutex;
  std::vector<Slot> slots;
  std::deque<std::size_t> freeSlots;
};

Table &HandleTable();

// A child made by fork shares its parent's descriptors and so its locks:
// releasing an inherited object there would release the parent's. The child
// starts with an empty table instead, as a new process does, and the
// inherited objects are never released by it.
void ForgetAfterFork() {
  Table &t = HandleTable();
  new (&t.mutex) std::mutex;
  auto *inherited = new std::vector<std::shared_ptr<Object>>;
  for (Slot &slot : t.slots) {
    if (slot.object) {
      inherited->push_back(std::move(slot.object));
    }
    slot.generation = (slot.generation + 1) & kGenerationMask;
    if (slot.generation == 0) {
      slot.generation = 1;
    }
  }
}

// At exit the process's handles are released as the platform would, so its
// named objects and delete-on-close files do not outlive it.
void ReleaseAllAtExit() {
  Table &t = HandleTable();
  std::vector<std::shared_ptr<Object>> objects;
  {
    std::lock_guard lock(t.mutex);
    for (Slot &slot : t.slots) {
      if (slot.object) {
        objects.push_back(std::move(slot.object));
      }
    }
  }
  objects.clear();
  ReleaseViewsAtExit();
}

Table &HandleTable() {
  static Table *instance = [] {
    auto *created = new Table; // never destroyed: handles may be closed at exit
    ::pthread_atfork(nullptr, nullptr, ForgetAfterFork);
    std::atexit(ReleaseAllAtExit);
    return created;
  }();
  return *instance;
}

HANDLE Encode(std::size_t index, std::uintptr_t generation) {
  return reinterpret_cast<HANDLE>(((std::uintptr_t(index) + 1) << kGenerationBits) | generation);
}

// The slot a value names, or nullptr for a value the table never handed out
// or no longer holds. The caller holds the mutex.
Slot *Decode(Table &t, HANDLE handle) {
  auto value = reinterpret_cast<std::uintptr_t>(handle);
  std::uintptr_t indexPlusOne = value >> kGenerationBits;
  if (indexPlusOne == 0 || indexPlusOne > t.slots.size()) {
    return nullptr;
  }
  Slot &slot = t.slots[indexPlusOne - 1];
  if (!slot.object || slot.generation != (value & kGenerationMask)) {
    return nullptr;
  }
  return &slot;
}

} // namespace

HANDLE AddHandle(std::shared_ptr<Object> object) {
  Table &t = HandleTable();
  std::lock_guard lock(t.mutex);
  // Keep a reserve of freed slots so that a closed value waits long before
  // its slot comes round again, and then with a new generation.
  constexpr std::size_t kReserve = 256;
  std::size_t index;
  if (t.freeSlots.size() > kReserve) {
    index = t.freeSlots.front();
    t.freeSlots.pop_front();
  } else {
    index = t.slots.size();
    t.slots.emplace_back();
  }
  Slot &slot = t.slots[index];
  slot.object = std::move(object);
  return Encode(index, slot.generation);
}

std::shared_ptr<Object> FindHandle(HANDLE handle) {
  Table &t = HandleTable();
  std::lock_guard lock(t.mutex);
  Slot *slot = Decode(t, handle);
  return slot ? slot->object : nullptr;
}

} // namespace detail

BOOL CloseHandle(HANDLE hObject) {
  std::shared_ptr<detail::Object> object;
  {
    detail::Table &t = detail::HandleTable();
    std::lock_guard lock(t.mutex);
    detail::Slot *slot = detail::Decode(t, hObject);
    if (!slot) {
      detail::SetError(ERROR_INVALID_HANDLE);
      return 0;
    }
    object = std::move(slot->object);
    slot->object.reset();
    slot->generation = (slot->generation + 1) & detail::kGenerationMask;
    if (slot->generation == 0) {
      slot->generation = 1;
    }
    t.freeSlots.push_back(static_cast<std::size_t>(slot - t.slots.data()));
  }
  // The object's own release (locks, entries, delete-on-close) runs outside
  // the table's lock.
  object.reset();
  return 1;
}

} // namespace kernel32
