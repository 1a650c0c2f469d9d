// The names an enumeration's values go by on a command line: one table per enumeration,
// kept beside the enumeration, each row a name, its value and one line of help. The
// lookup by name, the name printed for a value, the list of names a command accepts and
// its help text all come from that one table, so a new value is added in one place.
//
// A value may have more than one row: the first is its name, the others are aliases
// (older or shorter names) that are accepted and listed too.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zx {

template <typename Value>
struct NamedValue {
  std::string_view name;
  Value value;
  std::string_view help;  // one line, without a full stop
};

// A view of a table's rows, which have static storage (a constexpr array beside the
// enumeration): small, and passed by value.
template <typename Value>
class NameTable {
 public:
  template <std::size_t N>
  constexpr NameTable(const std::array<NamedValue<Value>, N>& rows) : rows_(rows) {}

  std::span<const NamedValue<Value>> rows() const { return rows_; }

  std::optional<Value> find(std::string_view name) const {
    for (const NamedValue<Value>& row : rows_)
      if (row.name == name) return row.value;
    return std::nullopt;
  }

  // The first row of the value; every value of the enumeration has one.
  const NamedValue<Value>& row_of(Value value) const {
    for (const NamedValue<Value>& row : rows_)
      if (row.value == value) return row;
    return rows_.front();
  }
  std::string_view name_of(Value value) const { return row_of(value).name; }

  // Every name, aliases included, in the table's order.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const NamedValue<Value>& row : rows_) out.emplace_back(row.name);
    return out;
  }

  // Each value once, in the order of its first row.
  std::vector<Value> values() const {
    std::vector<Value> out;
    for (const NamedValue<Value>& row : rows_)
      if (&row_of(row.value) == &row) out.push_back(row.value);
    return out;
  }

 private:
  std::span<const NamedValue<Value>> rows_;
};

}  // namespace zx
