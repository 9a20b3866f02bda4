// A fixed array with one element per enumerator, indexed by the enumeration.

#pragma once

#include <array>
#include <cstddef>
#include <type_traits>

namespace Common
{
template <typename V, auto last_member, typename T = decltype(last_member)>
class EnumMap final
{
  static_assert(std::is_enum_v<T>, "an EnumMap is indexed by an enumeration");

  using Unsigned = std::make_unsigned_t<std::underlying_type_t<T>>;
  static constexpr Unsigned Index(T value) { return static_cast<Unsigned>(value); }

public:
  static constexpr std::size_t s_size = std::size_t{Index(last_member)} + 1;

  using array_type = std::array<V, s_size>;
  using iterator = typename array_type::iterator;
  using const_iterator = typename array_type::const_iterator;

  EnumMap() = default;

  // One value per enumerator, from value 0 up to last_member.
  template <typename... Values>
    requires(sizeof...(Values) == s_size && (std::is_convertible_v<Values, V> && ...))
  constexpr EnumMap(Values&&... values) : m_array{static_cast<V>(values)...}
  {
  }

  constexpr V& operator[](T value) { return m_array[Index(value)]; }
  constexpr const V& operator[](T value) const { return m_array[Index(value)]; }

  // A negative value of a signed enumeration is out of bounds as well.
  constexpr bool InBounds(T value) const { return Index(value) <= Index(last_member); }

  constexpr std::size_t size() const { return s_size; }

  constexpr V* data() { return m_array.data(); }
  constexpr const V* data() const { return m_array.data(); }

  constexpr iterator begin() { return m_array.begin(); }
  constexpr iterator end() { return m_array.end(); }
  constexpr const_iterator begin() const { return m_array.begin(); }
  constexpr const_iterator end() const { return m_array.end(); }
  constexpr const_iterator cbegin() const { return m_array.cbegin(); }
  constexpr const_iterator cend() const { return m_array.cend(); }

  constexpr void fill(const V& value) { m_array.fill(value); }

private:
  array_type m_array;
};
}  // namespace Common
