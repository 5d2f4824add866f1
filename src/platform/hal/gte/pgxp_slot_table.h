#pragma once

// The open-addressing table behind every precise-geometry lookup: one array of slots, a power of two long,
// probed linearly from a multiplicative hash of a 64-bit key (one multiply, its high half folded onto the
// low, which the mask keeps): the projection of every submitted vertex stores one, so the hash is kept short. A slot is live only while its generation
// equals the table's, so a table empties by counting one generation on (nothing is cleared); when that count
// wraps to 0, every slot's generation is zeroed first and counting restarts at 1, so an entry written 2^32
// frames ago can never look live again. At most half the slots are live: the table doubles (from 256) before
// a new key would pass that. There is no removal, so within a generation a probe never crosses a hole.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Value>
struct PGXP_TableSlot {
    std::uint64_t key = 0;
    std::uint32_t generation = 0; // live when it equals the table's generation
    Value value{};
};

template <typename Value>
class PGXP_SlotTable {
public:
    using Slot = PGXP_TableSlot<Value>;

    static constexpr std::size_t kInitialCapacity = 256;

    // Every key bit reaches the product's high half, and folding that onto the low half gives the masked
    // index all of them: packed coordinates that differ only in y or z, and addresses that differ only above
    // their alignment, spread over the slots.
    static constexpr std::uint64_t hash(std::uint64_t key) noexcept {
        const std::uint64_t product = key * 0x9E3779B97F4A7C15ull;
        return product ^ (product >> 32);
    }

    bool isLive(const Slot& slot) const noexcept { return slot.generation == generation_; }

    // The live slot of the key, or the first slot that is not live on its probe; null while the table has no
    // slots.
    Slot* find(std::uint64_t key) noexcept {
        if (slots_.empty()) {
            return nullptr;
        }
        std::size_t index = static_cast<std::size_t>(hash(key)) & mask_;
        // Half the slots at least are not live, so the probe ends.
        while (isLive(slots_[index]) && slots_[index].key != key) {
            index = (index + 1) & mask_;
        }
        return &slots_[index];
    }

    // Starts loading the key's home slot, for a caller about to probe two tables.
    void prefetch(std::uint64_t key) const noexcept {
        if (!slots_.empty()) {
            const Slot* home = &slots_[static_cast<std::size_t>(hash(key)) & mask_];
            __builtin_prefetch(home);
            __builtin_prefetch(reinterpret_cast<const char*>(home + 1) - 1); // a slot may straddle two lines
        }
    }

    // The live slot of the key, or null.
    const Slot* findLive(std::uint64_t key) noexcept {
        const Slot* slot = find(key);
        return slot != nullptr && isLive(*slot) ? slot : nullptr;
    }

    // The key's slot, made live with a value-initialised value when the key is new (isNew says which).
    Slot& insert(std::uint64_t key, bool& isNew) {
        if (slots_.empty()) {
            rebuild();
        }
        Slot* slot = find(key);
        isNew = !isLive(*slot);
        if (isNew) {
            if (liveCount_ >= slots_.size() / 2) {
                rebuild();
                slot = find(key);
            }
            *slot = Slot{key, generation_, Value{}};
            ++liveCount_;
        }
        return *slot;
    }

    // Doubles the slot array (256 slots when there are none) and re-inserts the live slots.
    void rebuild() {
        std::vector<Slot> old(slots_.empty() ? kInitialCapacity : slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        const std::size_t mask = mask_;
        for (const Slot& slot : old) {
            if (!isLive(slot)) {
                continue;
            }
            std::size_t index = static_cast<std::size_t>(hash(slot.key)) & mask;
            while (isLive(slots_[index])) {
                index = (index + 1) & mask;
            }
            slots_[index] = slot;
        }
    }

    // Empties the table for the next frame; the slot array keeps its capacity.
    void nextGeneration() noexcept {
        liveCount_ = 0;
        if (++generation_ == 0) {
            for (Slot& slot : slots_) {
                slot.generation = 0;
            }
            generation_ = 1;
        }
    }

    std::size_t capacity() const noexcept { return slots_.size(); }
    std::uint32_t liveCount() const noexcept { return liveCount_; }
    std::uint32_t generation() const noexcept { return generation_; }
    const std::vector<Slot>& slots() const noexcept { return slots_; }

    // For tests of the wrap: moves the table to a generation without changing a slot. Use it between frames
    // (live count 0), with a generation other than 0.
    void setGenerationForTest(std::uint32_t generation) noexcept { generation_ = generation; }

private:
    std::vector<Slot> slots_;
    std::size_t mask_ = 0; // the slot count less one, kept beside it: the size of a slot is no power of two
    std::uint32_t liveCount_ = 0;
    std::uint32_t generation_ = 1;
};
