// Maps 32-bit handles to objects. A handle carries its kind, its slot and the slot's generation,
// so 0, a handle of another kind, a stale handle (its slot freed or reused) and garbage values are
// all recognised and never dereferenced.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace audioengine {

enum class HandleKind : uint32_t { System = 1, Sound = 2, Channel = 3 };

template <class T>
class HandleTable {
 public:
  explicit HandleTable(HandleKind kind) : kind_(static_cast<uint32_t>(kind)) {}

  // Returns 0 when every slot is taken.
  uint32_t add(T value) {
    uint32_t index;
    if (!freeSlots_.empty()) {
      // Oldest freed slot first: a stale handle needs many frees before its value can recur.
      index = freeSlots_.front();
      freeSlots_.pop_front();
    } else {
      if (slots_.size() >= kMaxSlots) return 0;
      index = static_cast<uint32_t>(slots_.size());
      slots_.push_back({});
    }
    Slot& slot = slots_[index];
    slot.value = std::move(value);
    return (kind_ << kKindShift) | (slot.generation << kIndexBits) | index;
  }

  // Null for a handle that is not live.
  T* find(uint32_t handle) {
    if ((handle >> kKindShift) != kind_) return nullptr;
    const uint32_t index = handle & kIndexMask;
    const uint32_t generation = (handle >> kIndexBits) & kGenerationMask;
    if (index >= slots_.size()) return nullptr;
    Slot& slot = slots_[index];
    if (!slot.value || slot.generation != generation) return nullptr;
    return &*slot.value;
  }

  bool remove(uint32_t handle) {
    if (find(handle) == nullptr) return false;
    freeSlot(handle & kIndexMask);
    return true;
  }

  template <class Predicate>
  void removeIf(Predicate predicate) {
    for (uint32_t index = 0; index < slots_.size(); ++index) {
      if (slots_[index].value && predicate(*slots_[index].value)) freeSlot(index);
    }
  }

 private:
  static constexpr uint32_t kIndexBits = 16;
  static constexpr uint32_t kGenerationBits = 12;
  static constexpr uint32_t kKindShift = kIndexBits + kGenerationBits;
  static constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
  static constexpr uint32_t kGenerationMask = (1u << kGenerationBits) - 1;
  static constexpr std::size_t kMaxSlots = kIndexMask + 1;

  struct Slot {
    std::optional<T> value;
    uint32_t generation = 0;
  };

  void freeSlot(uint32_t index) {
    Slot& slot = slots_[index];
    slot.value.reset();
    slot.generation = (slot.generation + 1) & kGenerationMask;
    freeSlots_.push_back(index);
  }

  uint32_t kind_;
  std::vector<Slot> slots_;
  std::deque<uint32_t> freeSlots_;
};

}  // namespace audioengine
