#pragma once

// The directory monitor's vocabulary: the kinds of change it can watch, the actions it
// reports, and the small sets of both that its properties hold.

#include <cstdint>
#include <initializer_list>

namespace norvane {

// A set over an enumeration with at most eight members: bit n stands for ordinal n.
template <typename Enum, int Count>
class EnumSet {
  static_assert(Count > 0 && Count <= 8, "one byte holds the set");

 public:
  constexpr EnumSet() = default;
  constexpr EnumSet(std::initializer_list<Enum> members) {
    for (Enum member : members) insert(member);
  }
  static constexpr EnumSet all() {
    EnumSet set;
    set.bits_ = static_cast<std::uint8_t>((1u << Count) - 1);
    return set;
  }

  constexpr bool contains(Enum member) const { return (bits_ & Bit(member)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr std::uint8_t bits() const { return bits_; }
  constexpr EnumSet& insert(Enum member) {
    bits_ |= Bit(member);
    return *this;
  }
  friend constexpr bool operator==(EnumSet, EnumSet) = default;

 private:
  static constexpr std::uint8_t Bit(Enum member) { return static_cast<std::uint8_t>(1u << static_cast<int>(member)); }
  std::uint8_t bits_ = 0;
};

// The kinds of change to watch.
enum TFil : std::uint8_t {
  nfFILE_NAME,
  nfDIR_NAME,
  nfATTRIBUTES,
  nfSIZE,
  nfLAST_WRITE,
  nfLAST_ACCESS,
  nfCREATION,
  nfSECURITY,
};
using TFilter = EnumSet<TFil, 8>;

// What happened to the name that a change report carries.
enum TAction : std::uint8_t {
  faADDED,
  faREMOVED,
  faMODIFIED,
  faRENAMED_OLD_NAME,
  faRENAMED_NEW_NAME,
};
using TActionFilter = EnumSet<TAction, 5>;

}  // namespace norvane
