// A typed view of one bit field of a register word.
//
// Every register is a union of BitField views and a raw word. Each view holds the whole
// word, so all views of one union share the same storage; a view reads and writes only
// the bits of its own field.
//
//   union GenMode {
//     BitField<0, 4, std::uint32_t> numtexgens;
//     BitField<10, 4, std::uint32_t> numtevstages;
//     std::uint32_t hex;
//   };
//
// Writes drop the value's bits above the field's width. Reads of a signed value type are
// sign-extended from the field's top bit, so an 11-bit field reads -1024 to 1023.

#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#include <fmt/format.h>

namespace Common::detail
{
// The register word of a field: the value type itself, or an enumeration's underlying type.
template <typename T>
using DefaultStorage =
    typename std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>,
                                std::type_identity<T>>::type;
}  // namespace Common::detail

template <std::size_t position, std::size_t bits, typename T,
          typename StorageType = Common::detail::DefaultStorage<T>>
struct BitField
{
  static_assert(std::is_integral_v<StorageType>, "the storage must be an integer word");
  static_assert(bits >= 1, "a field has at least one bit");
  static_assert(position + bits <= 8 * sizeof(StorageType), "the field must fit the storage");

  // A field is only ever assigned, as part of a register word, never made from a value.
  BitField(T value) = delete;

  BitField() = default;
  BitField(const BitField&) = default;
  BitField(BitField&&) = default;

  // Copying one field into another would copy the whole word: take the value out first.
  BitField& operator=(const BitField&) = delete;
  BitField& operator=(BitField&&) = default;

  constexpr BitField& operator=(T value)
  {
    Store(static_cast<StorageType>((Load() & ~GetMask()) |
                                   ((static_cast<StorageType>(value) << position) & GetMask())));
    return *this;
  }

  constexpr T Value() const
  {
    if constexpr (IsSigned())
      return ReadSigned();
    else
      return ReadUnsigned();
  }

  constexpr operator T() const { return Value(); }

  static constexpr bool IsSigned() { return std::is_signed_v<T>; }
  static constexpr std::size_t StartBit() { return position; }
  static constexpr std::size_t NumBits() { return bits; }

private:
  using UnsignedStorage = std::make_unsigned_t<StorageType>;
  using SignedStorage = std::make_signed_t<StorageType>;
  static constexpr std::size_t word_bits = 8 * sizeof(StorageType);

  constexpr T ReadSigned() const
  {
    // Move the field's top bit to the word's top bit, then shift back arithmetically.
    const auto top_aligned = static_cast<SignedStorage>(static_cast<UnsignedStorage>(Load())
                                                        << (word_bits - bits - position));
    return static_cast<T>(top_aligned >> (word_bits - bits));
  }

  constexpr T ReadUnsigned() const
  {
    return static_cast<T>((static_cast<UnsignedStorage>(Load()) &
                           static_cast<UnsignedStorage>(GetMask())) >> position);
  }

  static constexpr StorageType GetMask()
  {
    static_assert(sizeof(BitField) == sizeof(StorageType), "a field is exactly one word");
    return static_cast<StorageType>(
        (std::numeric_limits<UnsignedStorage>::max() >> (word_bits - bits)) << position);
  }

  // The views of one word are objects of different types over the same bytes, which the
  // compiler's type-based alias analysis may take to be apart: GCC at -Os then built a
  // register word field by field with the earlier fields' bits missing. Outside constant
  // evaluation the word is therefore read and written as bytes, which alias every view of
  // it and the raw word; each copy compiles to one load or store.
  constexpr StorageType Load() const
  {
    if (std::is_constant_evaluated())
      return storage;
    StorageType word;
    std::memcpy(&word, &storage, sizeof word);
    return word;
  }

  constexpr void Store(StorageType word)
  {
    if (std::is_constant_evaluated())
    {
      storage = word;
      return;
    }
    std::memcpy(&storage, &word, sizeof word);
  }

  StorageType storage;
};

// A field prints exactly as its value would, and accepts the same format specifications.
template <std::size_t position, std::size_t bits, typename T, typename StorageType>
struct fmt::formatter<BitField<position, bits, T, StorageType>>
{
  fmt::formatter<T> m_formatter;

  constexpr auto parse(fmt::format_parse_context& ctx) { return m_formatter.parse(ctx); }

  template <typename FormatContext>
  auto format(const BitField<position, bits, T, StorageType>& field, FormatContext& ctx) const
  {
    return m_formatter.format(field.Value(), ctx);
  }
};
