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
  // The decompressed size is not stored. Decode into pieces that grow up to
  // the window size, then copy them once into a buffer of the exact size.
  // Growing one buffer instead would copy as much, and a generous guess costs
  // more: a block beyond the allocator's reuse threshold is mapped afresh for
  // every answer, and faulting in fresh pages is slower than copying.
  struct Piece {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
  };
  std::vector<Piece> pieces;
  std::size_t total = 0;
  std::size_t next_size = 64 * 1024;
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(stream.data());
  std::size_t avail_in = stream.size();
  for (;;) {
    Piece piece{std::make_unique_for_overwrite<char[]>(next_size), 0};
    auto* next_out = reinterpret_cast<std::uint8_t*>(piece.bytes.get());
    std::size_t avail_out = next_size;
    BrotliDecoderResult r =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    piece.size = next_size - avail_out;
    total += piece.size;
    pieces.push_back(std::move(piece));
    next_size = std::min<std::size_t>(next_size * 2, 4 << 20);
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    if (r != BROTLI_DECODER_RESULT_SUCCESS || avail_in != 0) return std::nullopt;
    break;
  }
  std::string out;
  out.reserve(total);
  for (const auto& piece : pieces) out.append(piece.bytes.get(), piece.size);
  return out;
}

std::optional<std::string> read_file(const SiteTable& site, std::string_view key) {
  const SiteFile* file = site.find(key);
  if (!file) return std::nullopt;
  return decompress(file->stream);
}

}  // namespace vorn::site
