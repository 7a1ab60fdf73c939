#include "site/site_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <stdexcept>
#include <unordered_set>

namespace vorn::site {

namespace {

std::size_t bucket_of(std::string_view key, std::size_t buckets) {
  return static_cast<std::size_t>(key_hash(kBucketSeed, key) % buckets);
}

std::size_t slot_of(std::string_view key, std::uint32_t displacement, std::size_t slots) {
  return static_cast<std::size_t>(key_hash(displacement, key) & (slots - 1));
}

// Places every bucket in `slots`, largest first; false when some bucket found
// no displacement that lands all of its keys on free, distinct slots.
bool place(std::span<const std::string_view> keys, const std::vector<std::vector<std::uint32_t>>& buckets,
           std::vector<std::uint32_t>& displacements, std::vector<std::uint32_t>& slots) {
  std::vector<std::size_t> order(buckets.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
  std::vector<std::size_t> taken;
  for (std::size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) break;
    bool placed = false;
    for (std::uint32_t d = 0; d < (1u << 16) && !placed; ++d) {
      taken.clear();
      bool ok = true;
      for (std::uint32_t k : members) {
        std::size_t s = slot_of(keys[k], d, slots.size());
        if (slots[s] != kEmptySlot || std::find(taken.begin(), taken.end(), s) != taken.end()) {
          ok = false;
          break;
        }
        taken.push_back(s);
      }
      if (!ok) continue;
      for (std::size_t i = 0; i < members.size(); ++i) slots[taken[i]] = members[i];
      displacements[b] = d;
      placed = true;
    }
    if (!placed) return false;
  }
  return true;
}

}  // namespace

KeyIndex build_key_index(std::span<const std::string_view> keys) {
  std::unordered_set<std::string_view> seen(keys.begin(), keys.end());
  if (seen.size() != keys.size()) throw std::invalid_argument("site keys must be distinct");
  // About four keys a bucket and a quarter of the slots spare: every bucket
  // finds its displacement within a few tries.
  std::size_t bucket_count = std::max<std::size_t>(1, (keys.size() + 3) / 4);
  std::size_t slot_count = std::bit_ceil(std::max<std::size_t>(1, keys.size() + keys.size() / 4));
  std::vector<std::vector<std::uint32_t>> buckets(bucket_count);
  for (std::uint32_t i = 0; i < keys.size(); ++i) buckets[bucket_of(keys[i], bucket_count)].push_back(i);
  for (;;) {
    KeyIndex index{std::vector<std::uint32_t>(bucket_count, 0), std::vector<std::uint32_t>(slot_count, kEmptySlot)};
    if (place(keys, buckets, index.displacements, index.slots)) return index;
    slot_count *= 2;
  }
}

const SiteFile* SiteTable::find(std::string_view key) const {
  if (files.empty() || displacements.empty() || slots.empty()) return nullptr;
  std::uint32_t d = displacements[bucket_of(key, displacements.size())];
  std::uint32_t i = slots[slot_of(key, d, slots.size())];
  if (i == kEmptySlot || i >= files.size() || files[i].key != key) return nullptr;
  return &files[i];
}

std::span<const DigestEntry> SiteTable::inline_digests_of(std::string_view key) const {
  for (const auto& list : inline_digests) {
    if (list.key == key) return list.entries;
  }
  return {};
}

std::optional<std::string> decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) throw std::bad_alloc();
  // The decompressed size is not stored. Reserve generously: pages of the
  // buffer that are never written are never touched, while every regrowth
  // copies what was written so far.
  std::string out;
  std::size_t used = 0;
  std::size_t capacity = std::max<std::size_t>(stream.size() * 8, 64 * 1024);
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_in = stream.size();
  for (;;) {
    if (used == out.size()) {
      out.resize_and_overwrite(capacity, [](char*, std::size_t n) { return n; });
      capacity *= 2;
    }
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + used;
    std::size_t avail_out = out.size() - used;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    used = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    out.resize(used);
    return out;
  }
}

std::optional<std::string> read_file(const SiteTable& site, std::string_view key) {
  const SiteFile* file = site.find(key);
  if (!file) return std::nullopt;
  return decompress(file->stream);
}

}  // namespace vorn::site
