#pragma once

#include <compare>

namespace vekt::runtime {
/// A date and time as a count of days since 1899-12-30 00:00, the fraction
/// being the time of day. Zero means "no date" wherever a value is optional.
class TDateTime {
public:
  constexpr TDateTime() = default;
  constexpr explicit TDateTime(double days) : days_(days) {}

  constexpr double Value() const { return days_; }
  constexpr explicit operator double() const { return days_; }
  constexpr bool IsZero() const { return days_ == 0; }

  constexpr auto operator<=>(const TDateTime &) const = default;

  constexpr TDateTime &operator+=(double days) {
    days_ += days;
    return *this;
  }
  constexpr TDateTime &operator-=(double days) {
    days_ -= days;
    return *this;
  }
  friend constexpr TDateTime operator+(TDateTime t, double days) { return t += days; }
  friend constexpr TDateTime operator-(TDateTime t, double days) { return t -= days; }
  /// The distance in days.
  friend constexpr double operator-(TDateTime a, TDateTime b) { return a.days_ - b.days_; }

private:
  double days_ = 0;
};
} // namespace vekt::runtime
