/*
 * Implements the date! datatype: a 32-bit word packing year, month, day, a has-time flag and 7
 * zone bits, plus a double holding the stored time of day, which is the local time minus the zone
 * offset. Builders (make, to, make_at, from_epoch, field setters and arithmetic) work out a day
 * number and a time. normalize_time then moves whole days between them, and word_of_days packs the
 * result, which store writes into a cell. Readers (path fields, pick, form, mold, compare) unpack
 * the word and rebuild the local time as stored time plus zone_seconds. make and to hand back
 * results through the shared g_made cell.
 */
#include "datatypes/date.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "datatypes/block.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/registry.h"
#include "datatypes/string.h"
#include "datatypes/system.h"
#include "datatypes/time.h"
#include "datatypes/words.h"
#include "runtime/actions.h"
#include "runtime/dtoa.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/services.h"
#include "runtime/symbol.h"
#include "runtime/unicode.h"

namespace zot::date {

namespace {

// Result of make and to (the entry copies it into the frame).
Cell g_made;

// The month names before the library sets system/locale/months.
const char* const kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                     "July",    "August",   "September", "October", "November", "December"};

// Day numbers past these lie beyond any 15-bit year.
constexpr i64 kDayLimit = 6000000;


ZOT_NORETURN void raise_type_limit(u32 type) {
  raise_with_type(Err::ScriptTypeLimit, type);
}

ZOT_NORETURN void raise_bad_to_arg(const Cell* spec) {
  raise_with_type(Err::ScriptBadToArg, T_DATE, spec);
}

// Division and remainder rounding toward minus infinity: the calendar stays
// consistent for negative years and negative day counts.
ZOT_INLINE i64 floor_div(i64 a, i64 b) {
  // Truncating division is stepped down by one when there is a remainder and the signs differ,
  // e.g. floor_div(-1, 4) gives 0 - 1 = -1 and floor_mod(-1, 4) gives 3.
  i64 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) q--;
  return q;
}
ZOT_INLINE i64 floor_mod(i64 a, i64 b) {
  i64 r = a % b;
  return r < 0 ? r + b : r;
}

// Day number of 1 March of the March-based year y.
ZOT_INLINE i64 year_start(i64 y) { return 365 * y + floor_div(y, 4) - floor_div(y, 100) + floor_div(y, 400); }

Cell* push_time(double seconds) { return time::push(seconds); }

// The 7 zone bits of an offset in minutes, folded into 16 hours.
u32 zone_bits_of_minutes(i64 minutes) {
  bool negative = minutes < 0;
  // Offsets fold into 16 hours, e.g. -330 minutes gives m = 330 and bits (5 << 2) | 2 = 22 plus
  // the negative bit. Leftover minutes below a quarter are dropped, and a zero result never
  // carries the negative bit.
  u64 m = u64(negative ? -minutes : minutes) % 960u;
  u32 bits = u32(m / 60) << 2 | u32((m % 60) / 15);
  return (negative && bits) ? (bits | kZoneNegative) : bits;
}

// Zone hours and minutes as given to the makers: the sign is the hours' (the
// minutes' when the hours are 0).
u32 zone_bits_of(i64 hours, i64 minutes) {
  // Hours -5 with minutes 30 give total 330, which is negated to -330 minutes.
  bool negative = hours < 0 || (hours == 0 && minutes < 0);
  i64 total = (hours < 0 ? -hours : hours) * 60 + (minutes < 0 ? -minutes : minutes);
  return zone_bits_of_minutes(negative ? -total : total);
}

// A time! used as a zone: taken modulo 16 hours, minutes in quarters.
u32 zone_bits_of_time(double seconds) {
  // Non-finite times give zone 0. fmod keeps the sign, so negative times give western zones.
  if (!std::isfinite(seconds)) return 0;
  double t = std::fmod(seconds, 16.0 * kHourSeconds);
  return zone_bits_of_minutes(i64(std::trunc(t / 60.0)));
}

// Replaces only the zone bits of w and keeps the year, month, day and has-time bits.
ZOT_INLINE u32 with_zone(u32 w, u32 zone_bits) { return (w & ~kZoneMask) | (zone_bits & kZoneMask); }

// The local time of day of a date (0 without time).
ZOT_INLINE double local_time(const Cell* d) {
  return has_time(d->date_word()) ? time_of(d) + zone_seconds(d->date_word()) : 0.0;
}

// Normalises and writes the date: day number, stored time and the word whose
// zone and has-time flag the result takes.
void finish(Cell* d, i64 days, double time, u32 w) {
  // normalize_time must run before packing: it carries whole days out of the time, so that the
  // word holds the local day.
  normalize_time(&days, &time, w);
  store(d, word_of_days(days, w), time);
}

// The same from a local time of day.
void finish_local(Cell* d, i64 days, double local, u32 w) {
  finish(d, days, local - zone_seconds(w), w);
}

i32 int_arg(const Cell* v) {
  if (!v->is(T_INTEGER)) raise_error(Err::ScriptInvalidArg, v);
  return v->int_value();
}

// Works on day numbers, so out-of-range values roll over, e.g. day 0 of March gives the last day
// of February. The stored time is kept as it is, and the result is range-checked before storing.
void set_integer_field(Cell* d, int field, i64 n) {
  u32 w = d->date_word();
  i64 days = day_number(w);
  i64 jan1 = day_number(year_of(w), 1, 1);
  switch (field) {
    case kFieldYear: days = day_number(n, month_of(w), day_of(w)); break;
    case kFieldMonth: days = day_number(year_of(w), n, day_of(w)); break;
    case kFieldDay: days = day_number(year_of(w), month_of(w), n); break;
    case kFieldWeekday: days += n - weekday(w); break;
    case kFieldYearday: days = jan1 + n - 1; break;
    case kFieldWeek: {
      // e equals weekday mod 7 (0 for Sunday), so week 2 starts on the first Sunday after 1
      // January, e.g. 2000 (1 January a Saturday, e = 6) starts week 2 on 2 January.
      i64 e = floor_mod(jan1 + 3, 7);
      days = n <= 1 ? jan1 : jan1 + 7 - e + 7 * (n - 2);
      break;
    }
    case kFieldIsoweek: {
      // wd is 0 for Monday. When 1 January falls on Friday to Sunday, ISO week 1 begins the
      // following Monday.
      i64 wd = floor_mod(jan1 + 2, 7);
      i64 monday = jan1 - wd + (wd >= 4 ? 7 : 0);
      days = monday + 7 * (n - 1);
      break;
    }
    default: break;
  }
  if (days < -kDayLimit || days > kDayLimit) raise_type_limit(T_DATE);
  store(d, word_of_days(days, w), time_of(d));
}

void set_field(Cell* d, int field, const Cell* v) {
  u32 w = d->date_word();
  i64 days = day_number(w);
  switch (field) {
    case kFieldDate: {
      if (!v->is(T_DATE)) raise_error(Err::ScriptInvalidArg, v);
      // Takes the other date's day and has-time flag but keeps this date's zone bits and stored
      // time.
      u32 nw = (v->date_word() & ~kZoneMask) | (w & kZoneMask);
      double t = time_of(d);
      // A date without time keeps no zone and no time.
      if (!has_time(nw)) {
        nw &= ~kZoneMask;
        t = 0.0;
      } else if (!has_time(w)) {
        t = 0.0;
      }
      store(d, nw, t);
      return;
    }
    case kFieldYear: case kFieldMonth: case kFieldDay: case kFieldWeekday: case kFieldYearday:
    case kFieldWeek: case kFieldIsoweek:
      set_integer_field(d, field, int_arg(v));
      return;
    case kFieldZone:
    case kFieldTimezone: {
      u32 bits;
      // An integer zone is whole hours folded by C++ remainder, so 17 becomes 1 and -17 becomes
      // -1.
      if (v->is(T_INTEGER)) bits = zone_bits_of(v->int_value() % 16, 0);
      else if (v->is(T_TIME)) bits = zone_bits_of_time(v->float_value());
      else raise_error(Err::ScriptInvalidArg, v);
      u32 nw = with_zone(w | kHasTime, bits);
      // zone keeps the local time, so the moment moves. timezone keeps the stored time, so the
      // moment stays and the local time shifts. A date without time starts from time 0.
      if (field == kFieldZone) finish_local(d, days, local_time(d), nw);
      else finish(d, days, has_time(w) ? time_of(d) : 0.0, nw);
      return;
    }
    case kFieldTime:
      if (v->is(T_NONE)) {
        // none removes the time and the zone together, so a date without time never keeps zone
        // bits.
        store(d, w & ~(kHasTime | kZoneMask), 0.0);
        return;
      }
      if (!v->is(T_TIME)) raise_error(Err::ScriptInvalidArg, v);
      finish_local(d, days, v->float_value(), w | kHasTime);
      return;
    case kFieldHour:
    case kFieldMinute:
    case kFieldSecond: {
      // The field changes on the local time, whatever the zone's minutes.
      double l = local_time(d);
      if (field == kFieldSecond) {
        double s;
        if (v->is(T_INTEGER)) s = v->int_value();
        else if (v->is(T_FLOAT)) s = v->float_value();
        else raise_error(Err::ScriptInvalidArg, v);
        // Swaps the seconds part, e.g. local 3725 (1:02:05) set to 30 gives 3725 - (5 - 30) =
        // 3750. Out-of-range values carry into the minutes and days through finish_local.
        l -= std::fmod(l, 60.0) - s;
      } else if (field == kFieldMinute) {
        l -= (std::floor(std::fmod(l, 3600.0) / 60.0) - int_arg(v)) * 60.0;
      } else {
        // Replaces the whole hours. An hour of 25 becomes 1 o'clock of the next day after
        // normalizing.
        l -= (std::floor(l / 3600.0) - int_arg(v)) * 3600.0;
      }
      finish_local(d, days, l, w | kHasTime);
      return;
    }
    default:
      return;
  }
}

// ---- text

// The date part of the text: day, month, year.
int form_date_text(u32 w, char* out) {
  // The year sits in the top bits, so the word is negative as an i32 exactly when the year is
  // negative, and such dates use '/' as separator.
  char sep = i32(w) < 0 ? '/' : '-';
  i32 y = year_of(w);
  i32 m = (month_of(w) + 11) % 12 + 1;
  std::string month = kMonthNames[m - 1];
  // The first three characters of the locale's name for the month.
  Cell name;
  // A locale month list, when present, must give strings, and its name replaces the built-in
  // English one.
  if (sys::month_name(m, &name)) {
    if (!name.is(T_STRING)) raise_error(Err::ScriptInvalidMonths, &name);
    Cell three = name;
    month = string::to_utf8(&three);
  }
  const u8* text = reinterpret_cast<const u8*>(month.data());
  // Cuts to three UTF-8 characters, not three bytes, so multi-byte month names stay whole.
  month.resize(std::size_t(unicode::skip_utf8_chars(text, text + month.size(), 3) - text));
  int n = std::snprintf(out, 40, "%d%c%s%c%s", day_of(w), sep, month.c_str(), sep, y < 0 ? "-" : "");
  i32 ay = y < 0 ? -y : y;
  // Years below 100 are padded to four digits, e.g. year 42 on 1 March gives 1-Mar-0042 and year
  // -5 gives 1/Mar/-0005.
  n += std::snprintf(out + n, 16, ay < 100 ? "%04d" : "%d", ay);
  return n;
}

// ---- make and to

bool is_block_spec(const Cell* spec) { return spec->is(T_BLOCK) || spec->is(T_PAREN) || spec->is(T_HASH); }

// Reads [day month year], optionally followed by a time (a time! value, or hour [minute [second]])
// and a zone (a time! value, or hours [minutes]). Three to eight values are allowed, and any other
// shape raises a bad-to-argument error. Strict mode, used by make, rejects values that roll over.
Cell* from_spec(Cell* spec, bool strict) {
  const Cell* spec_cell = spec;
  i32 n = block::length_at(spec);
  if (n < 3 || n > 8) raise_bad_to_arg(spec_cell);
  Cell v[8];
  i32 start = spec->series_index();
  for (i32 i = 0; i < n; i++) v[i] = *block::cell_at(spec, start + i);
  for (int i = 0; i < 3; i++)
    if (!v[i].is(T_INTEGER)) raise_bad_to_arg(spec_cell);

  i64 day = v[0].int_value(), month = v[1].int_value(), year = v[2].int_value();
  // Allows year-first order: [2000 1 5] is read as day 5, month 1, year 2000.
  if (day > 99 && year < day) std::swap(day, year);

  bool time_given = n > 3;
  double time = 0.0;
  i64 given_minute = 0;
  u32 zone = 0;
  if (time_given) {
    int next;
    if (v[3].is(T_TIME)) {
      time = v[3].float_value();
      // The minute of the given time is kept for the strict check. Non-finite times get -1 and are
      // rejected further down.
      given_minute = std::isfinite(time) ? i64(std::floor(std::fmod(std::fabs(time), 3600.0) / 60.0)) : -1;
      next = 4;
    } else if (v[3].is(T_INTEGER)) {
      i64 hour = v[3].int_value(), minute = 0;
      double second = 0.0;
      next = 4;
      if (n > 4) {
        if (!v[4].is(T_INTEGER)) raise_bad_to_arg(spec_cell);
        minute = v[4].int_value();
        next = 5;
      }
      if (n > 5) {
        if (v[5].is(T_INTEGER)) second = v[5].int_value();
        else if (v[5].is(T_FLOAT)) second = v[5].float_value();
        else raise_bad_to_arg(spec_cell);
        next = 6;
      }
      // Parts are not range-checked here, e.g. 25:00 carries into the next day unless strict mode
      // rejects it.
      time = double(hour) * 3600.0 + double(minute) * 60.0 + second;
      given_minute = minute;
    } else {
      raise_bad_to_arg(spec_cell);
    }
    // A time! zone must be the last value. An integer zone may take one more integer for minutes.
    if (n > next) {
      if (v[next].is(T_TIME)) {
        if (n > next + 1) raise_bad_to_arg(spec_cell);
        zone = zone_bits_of_time(v[next].float_value());
      } else if (v[next].is(T_INTEGER)) {
        i64 zm = 0;
        if (n > next + 2) raise_bad_to_arg(spec_cell);
        if (n == next + 2) {
          if (!v[next + 1].is(T_INTEGER)) raise_bad_to_arg(spec_cell);
          zm = v[next + 1].int_value();
        }
        zone = zone_bits_of(v[next].int_value(), zm);
      } else {
        raise_bad_to_arg(spec_cell);
      }
    }
    if (!std::isfinite(time)) raise_bad_to_arg(spec_cell);
  }

  i64 days = day_number(year, month, day);
  // The check uses the day number, so an out-of-range month or day that rolls back into range
  // still passes unless strict mode rejects it.
  if (days < day_number(kMinYear, 1, 1) || days > day_number(kMaxYear, 12, 31)) raise_bad_to_arg(spec_cell);
  u32 w = time_given ? kHasTime : 0;
  double t = time;
  // The first pass, with no zone bits yet, carries time overflow into days. The second pass, after
  // the zone offset is subtracted, keeps the local time within the local day.
  normalize_time(&days, &t, w);
  w = with_zone(w, zone);
  t -= zone_seconds(w);
  normalize_time(&days, &t, w);
  u32 word = word_of_days(days, w);
  store(&g_made, word, t);

  // The result must hold the same day, month and year as given (rejecting e.g. 30 February) and a
  // time in 0 to 24 hours whose local minute matches the given one (rejecting e.g. minute 75).
  if (strict) {
    bool same_date = year_of(word) == year && month_of(word) == month && day_of(word) == day;
    bool good_time = true;
    if (time_given) {
      double local = t + zone_seconds(word);
      good_time = time >= 0.0 && time < 24.0 * 3600.0 &&
                  i64(std::floor(std::fmod(local, 3600.0) / 60.0)) == given_minute;
    }
    if (!same_date || !good_time) raise_bad_to_arg(spec_cell);
  }
  return &g_made;
}

Cell* make_or_to(Cell* spec, bool strict) {
  // Only to accepts an integer, read as seconds since the epoch. make accepts dates and blocks
  // only.
  if (spec->is(T_DATE)) return copy_cell(spec, &g_made);
  if (is_block_spec(spec)) return from_spec(spec, strict);
  if (!strict && spec->is(T_INTEGER)) return from_epoch(&g_made, spec->int_value());
  raise_bad_to_arg(spec);
}

int field_of_element(const Cell* element) {
  if (element->is(T_INTEGER)) {
    i32 n = element->int_value();
    // Integers 1 to 14 pick fields by number; any other integer gives 0, which callers treat as no
    // field.
    return n >= 1 && n <= 14 ? n : 0;
  }
  if (element->type() >= T_WORD && element->type() <= T_GET_WORD) return field_of_symbol(element->word_symbol());
  return 0;
}

Services& services() { return g_services; }

}  // namespace

// ---- calendar arithmetic

bool leap_year(i32 year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Counts days in a March-based year, with day 0 on 1 March of year 0. For 1 January 2000: mp = 10
// and yp = 1999, so 730119 + 306 + 0 = 730425.
i64 day_number(i64 year, i64 month, i64 day) {
  // Months outside 1-12 roll into years.
  year += floor_div(month - 1, 12);
  month = floor_mod(month - 1, 12) + 1;
  i64 mp = (month + 9) % 12;  // March is 0
  i64 yp = year - mp / 10;
  return year_start(yp) + (306 * mp + 5) / 10 + day - 1;
}

// Inverse of day_number. The year is estimated from the mean year length and then corrected by the
// two loops. For 730425: y = 1999, ddd = 306, mi = 10, giving month 1, year 2000, day 1.
u32 word_of_days(i64 days, u32 carry) {
  if (days < -kDayLimit || days > kDayLimit) raise_type_limit(T_DATE);
  i64 y = i64(std::floor((10000.0 * double(days) + 14780.0) / 3652425.0));
  i64 ddd = days - year_start(y);
  while (ddd < 0) ddd = days - year_start(--y);
  while (ddd >= year_start(y + 1) - year_start(y)) ddd = days - year_start(++y);
  i64 mi = (100 * ddd + 52) / 3060;
  i64 month = (mi + 2) % 12 + 1;
  i64 year = y + (mi + 2) / 12;
  i64 day = ddd - (306 * mi + 5) / 10 + 1;
  if (year < kMinYear || year > kMaxYear) raise_type_limit(T_DATE);
  // The layout is year from bit 17, month from bit 12 and day from bit 7. Only the has-time and
  // zone bits come over from carry.
  return (u32(i32(year)) << 17) | (carry & (kHasTime | kZoneMask)) | u32(month) << 12 | u32(day) << 7;
}

i32 year_day(u32 w) { return i32(day_number(w) - day_number(year_of(w), 1, 1) + 1); }

// Monday is 1, e.g. day 730425 (1 January 2000) gives floor_mod(730427, 7) + 1 = 6, a Saturday.
i32 weekday(u32 w) { return i32(floor_mod(day_number(w) + 2, 7) + 1); }

// Only the days up to the first Saturday are week 1. Each later week begins on a Sunday, the same
// rule set_integer_field uses.
i32 week(u32 w) {
  i64 e = floor_mod(day_number(year_of(w), 1, 1) + 3, 7);
  i32 yd = year_day(w);
  return yd <= 7 - e ? 1 : i32((yd + e - 1) / 7 + 1);
}

// Days before this year's first ISO Monday belong to the previous year's last week, which is 53
// when that year began on a Thursday, or on a Wednesday in a leap year. Days on or after next
// year's first Monday are week 1.
i32 iso_week(u32 w) {
  i64 days = day_number(w);
  i32 y = year_of(w);
  i64 jan1 = day_number(y, 1, 1);
  i64 wd = floor_mod(jan1 + 2, 7);  // 0 Monday
  i64 monday = jan1 - wd + (wd >= 4 ? 7 : 0);
  if (days < monday) {
    if (wd == 4) return 53;
    if (wd == 5) return leap_year(y - 1) ? 53 : 52;
    return 52;
  }
  i64 next_jan1 = day_number(i64(y) + 1, 1, 1);
  i64 next_wd = floor_mod(next_jan1 + 2, 7);
  i64 next_monday = next_jan1 - next_wd + (next_wd >= 4 ? 7 : 0);
  if (days >= next_monday) return 1;
  return i32((days - monday) / 7 + 1);
}

// Moves whole days from time to days so that the local time (time plus zone offset) lies in [0,
// 86400). For example, t = 90000 in zone 0 gives k = 1, t = 3600 and one day added, and t = -3600
// gives k = 0 and is then moved up by a day.
void normalize_time(i64* days, double* time, u32 w) {
  double t = *time;
  if (!std::isfinite(t)) raise_type_limit(T_DATE);
  const double zs = zone_seconds(w);
  double k = std::trunc(std::trunc(t / 3600.0 + zs / 3600.0) / 24.0);
  if (std::fabs(k) > double(kDayLimit) * 4) raise_type_limit(T_DATE);
  t -= 86400.0 * k;
  i64 d = *days + i64(k);
  if (t + zs < 0) {
    t += 86400.0;
    d--;
  } else if (t + zs >= 86400.0) {  // a quotient rounded just below a whole day
    t -= 86400.0;
    d++;
  }
  *days = d;
  *time = t;
}

// Narrows the result back to i32 without a check.
void normalize_time(i32* days, double* time, u32 w) {
  i64 d = *days;
  normalize_time(&d, time, w);
  *days = i32(d);
}

// ---- makers

Cell* store(Cell* cell, u32 word, double time) {
  // An existing date keeps its cell flags; any other cell starts from none.
  u32 flags = cell->is(T_DATE) ? cell->flags() : 0;
  make_cell(cell, flags | T_DATE, word, 0, 0);
  cell->set_float(time);
  return cell;
}

// Without time the zone is dropped and the time is 0. With time, the given local time minus the
// zone offset becomes the stored time.
Cell* make_at(Cell* cell, i32 year, i32 month, i32 day, double time, i32 zone_hours, i32 zone_minutes,
              bool has_time_) {
  i64 days = day_number(year, month, day);
  if (!has_time_) return store(set_unset(cell), word_of_days(days, 0), 0.0);
  u32 w = kHasTime | zone_bits_of(zone_hours, zone_minutes);
  double t = time - zone_seconds(w);
  normalize_time(&days, &t, w);
  return store(set_unset(cell), word_of_days(days, w), t);
}

// Gives seconds after the zone is folded to quarter hours and 16 hours.
i32 zone_offset(i32 zone_hours, i32 zone_minutes) { return zone_seconds(zone_bits_of(zone_hours, zone_minutes)); }

// Takes a stored time directly, so no zone offset is subtracted.
Cell* make_at_stored(Cell* cell, i32 year, i32 month, i32 day, double stored, i32 zone_hours, i32 zone_minutes) {
  i64 days = day_number(year, month, day);
  u32 w = kHasTime | zone_bits_of(zone_hours, zone_minutes);
  normalize_time(&days, &stored, w);
  return store(set_unset(cell), word_of_days(days, w), stored);
}

// Appends a new cell at the block's tail and writes the raw word and both halves of the time's
// bits, with no normalizing.
Cell* make_in(const Cell* block, u32 word, u32 time_high, u32 time_low) {
  Cell* c = mem::alloc_tail_cell(block->series_node());
  return make_cell(c, T_DATE, word, time_low, time_high);
}

Cell* push(u32 word, double time) { return store(set_unset(stack::reserve_slot()), word, time); }

// ---- conversions

i64 to_epoch(const Cell* d) {
  // Rounded half up also for the negative stored times of eastern zones.
  return (day_number(d->date_word()) - kEpochDay) * kDaySeconds + i64(std::floor(time_of(d) + 0.5));
}

i32 to_integer(const Cell* d) {
  i64 s = to_epoch(d);
  if (s < integer::kMin || s > integer::kMax) raise_type_limit(T_INTEGER);
  return i32(s);
}

// Builds a date in zone 0. floor_div keeps times before the epoch right: -1 seconds gives the
// previous day at 86399.
Cell* from_epoch(Cell* cell, i64 seconds) {
  i64 days = kEpochDay + floor_div(seconds, kDaySeconds);
  double t = double(floor_mod(seconds, kDaySeconds));
  return store(set_unset(cell), word_of_days(days, kHasTime), t);
}

// Overwrites a with the time! difference in seconds, day numbers and stored times taken together.
void difference(Cell* a, const Cell* b) {
  double s = double(day_number(a->date_word()) - day_number(b->date_word())) * kDaySeconds + (time_of(a) - time_of(b));
  a->set_date_word(0);
  time::make_at(a, s);
}

// ---- fields

int field_of_symbol(u32 symbol) {
  static const struct {
    words::Id id;
    int field;
  } kWords[] = {
      {words::date, kFieldDate},       {words::year, kFieldYear},         {words::month, kFieldMonth},
      {words::day, kFieldDay},         {words::zone, kFieldZone},         {words::time, kFieldTime},
      {words::hour, kFieldHour},       {words::minute, kFieldMinute},     {words::second, kFieldSecond},
      {words::weekday, kFieldWeekday}, {words::yearday, kFieldYearday},   {words::julian, kFieldYearday},
      {words::timezone, kFieldTimezone}, {words::week, kFieldWeek},       {words::isoweek, kFieldIsoweek},
  };
  // Symbols are compared after resolving, so aliases of a field word match. Word entries whose
  // symbol is 0 are skipped.
  if (symbol == 0) return 0;
  u32 canon = symbol::resolve(symbol);
  for (const auto& e : kWords) {
    u32 s = words::sym(e.id);
    if (s != 0 && symbol::resolve(s) == canon) return e.field;
  }
  return 0;
}

Cell* get_field(const Cell* d, int field) {
  u32 w = d->date_word();
  double local = local_time(d);
  switch (field) {
    // The date part drops the has-time flag and the zone.
    case kFieldDate: return push(w & ~(kHasTime | kZoneMask), 0.0);
    case kFieldYear: return integer::push(year_of(w));
    case kFieldMonth: return integer::push(month_of(w));
    case kFieldDay: return integer::push(day_of(w));
    case kFieldZone:
    case kFieldTimezone:
      return has_time(w) ? push_time(zone_seconds(w)) : stack::push(&datatype::g_none);
    case kFieldTime: return has_time(w) ? push_time(local) : stack::push(&datatype::g_none);
    // Dates without time have local time 0, so hour, minute and second read 0.
    case kFieldHour: return integer::push(i32(std::floor(local / 3600.0)));
    case kFieldMinute: return integer::push(i32(std::floor(std::fmod(local, 3600.0) / 60.0)));
    case kFieldSecond: return float_::push(std::fmod(local, 60.0));
    case kFieldWeekday: return integer::push(weekday(w));
    case kFieldYearday: return integer::push(year_day(w));
    case kFieldWeek: return integer::push(week(w));
    case kFieldIsoweek: return integer::push(iso_week(w));
    default: {
      Cell n;
      raise_error(Err::ScriptOutOfRange, set_integer(&n, field));
    }
  }
}

void set_week(Cell* d, i32 n) { set_integer_field(d, kFieldIsoweek, n); }
void set_weekday(Cell* d, i32 n) { set_integer_field(d, kFieldWeekday, n); }
void set_yearday(Cell* d, i32 n) { set_integer_field(d, kFieldYearday, n); }

// ---- arithmetic

void math_op(int op) {
  // Operands come from the first two stack slots, and the result replaces the first.
  Cell* a = stack::g_base;
  const Cell* b = stack::g_base + 1;
  u32 w = a->date_word();
  i64 days = day_number(w);
  double t = time_of(a);
  switch (b->type()) {
    case T_INTEGER:
      days += op == integer::kOpAdd ? i64(b->int_value()) : -i64(b->int_value());
      if (days < -kDayLimit || days > kDayLimit) raise_type_limit(T_DATE);
      break;
    case T_TIME:
      t += op == integer::kOpAdd ? b->float_value() : -b->float_value();
      // The moved time must show: a date without time gains one.
      w |= kHasTime;
      break;
    case T_DATE: {
      if (op == integer::kOpAdd) {
        Cell dt = datatype_cell(T_DATE);
        raise_error(Err::ScriptNotRelated, words::word(words::add), &dt);
      }
      // Date minus date gives a whole number of days. normalize_time, using the first date's zone,
      // carries the difference of stored times into that count.
      days -= day_number(b->date_word());
      t -= time_of(b);
      normalize_time(&days, &t, w);
      set_integer(a, i32(days));
      return;
    }
    default: {
      raise_with_type(Err::ScriptInvalidType, b->type());
    }
  }
  // A new date: none of the operand's flags (its line break) comes along.
  finish(clear_new_line(a), days, t, w);
}

void add() { math_op(integer::kOpAdd); }
void subtract() { math_op(integer::kOpSubtract); }

// ---- slot functions

Cell* make(Cell*, Cell* spec, int) { return make_or_to(spec, true); }
Cell* to(Cell*, Cell* spec, int) { return make_or_to(spec, false); }

// Seeding mixes the word with the stored time. Otherwise the day number is drawn through
// random_range, less one. A date with time also gets a random zone and a random local time of day.
void random(Cell* value, bool seed, bool secure, bool) {
  Services& s = services();
  u32 w = value->date_word();
  if (seed) return random_seed_value(value, w + u32(i32(time_of(value))));
  if (!s.random_range || !s.random_draw) service_missing();
  i64 days = s.random_range(i32(day_number(w)), secure) - 1;
  if (!has_time(w)) {
    store(value, word_of_days(days, w), 0.0);
    return;
  }
  // with_zone keeps only the zone bits of whatever random_draw returns.
  u32 nw = with_zone(w, u32(s.random_draw(secure)));
  double local = double(s.random_range(kDaySeconds, secure) - 1);
  finish_local(value, days, local, nw);
}

namespace {

// The local time of day with every digit it needs: the stored time's own
// digits plus the zone offset, added exactly, so that loading the text back
// (which subtracts the offset the same way) gives the stored time itself.
i32 mold_local_time(const Cell* value, Cell* out, i32 part) {
  char stored[dtoa::kMaxPlain];
  int n = dtoa::float_to_plain(time_of(value), stored);
  char local[dtoa::kMaxPlain + 32];
  // Exact decimal addition of the whole-second offset avoids a double rounding error in the local
  // time.
  int m = dtoa::add_integer(stored, n, i64(zone_seconds(value->date_word())), local, int(sizeof local));
  if (m > 0 && local[0] != '-') {
    u64 whole = 0;
    std::from_chars(local, local + m, whole);
    // Clock text is used only for a non-negative local time below a day. Otherwise the double
    // local time is molded instead.
    if (whole < u64(kDaySeconds)) return time::clock_into(local, m, out, part);
  }
  return time::mold_into(local_time(value), out, part);
}

// Writes day-month-year, then /time and a ±hh:mm zone when present. part is lowered by each piece
// written, with 1 for the slash, and the remainder is returned.
i32 write(const Cell* value, Cell* out, i32 part, bool mold) {
  char text[64];
  u32 w = value->date_word();
  int n = form_date_text(w, text);
  part -= i32(string::append_utf8_text(out, text, std::size_t(n)));
  if (!has_time(w)) return part;
  string::append_c_text(out, "/");
  part = mold ? mold_local_time(value, out, part - 1) : time::form_into(local_time(value), out, part - 1);
  i32 z = zone_seconds(w);
  if (z == 0) return part;
  i32 az = z < 0 ? -z : z;
  // The zone prints in hours and minutes, e.g. -19800 seconds gives -05:30.
  n = std::snprintf(text, sizeof text, "%c%02d:%02d", z < 0 ? '-' : '+', az / 3600, (az % 3600) / 60);
  string::append_c_text_n(out, text, std::size_t(n));
  return part - n;
}

}  // namespace

i32 form(const Cell* value, Cell* out, const Cell*, i32 part) { return write(value, out, part, false); }

i32 mold(const Cell* value, Cell* out, const actions::MoldOptions&, i32 part) {
  return write(value, out, part, true);
}

// Gets a field when value is null. Otherwise it changes parent in place and returns the given
// value.
Cell* eval_path(Cell* parent, Cell* element, Cell* value, const actions::PathOptions& o) {
  int field = field_of_element(element);
  if (!field) raise_error(Err::ScriptInvalidPath, o.path, element);
  if (!value) return get_field(parent, field);
  set_field(parent, field, value);
  return value;
}

i32 compare(const Cell* a, const Cell* b, i32 op) {
  if (!b->is(T_DATE)) return actions::kNotComparable;
  const i64 da = day_number(a->date_word()), db = day_number(b->date_word());
  const double ta = time_of(a), tb = time_of(b);
  if (op == actions::kSame) {
    // Sameness needs equal day numbers and bit-identical stored times, so differing zones holding
    // the same moment still compare as equal here.
    if (da == db && float_::bits_of(ta) == float_::bits_of(tb)) return 0;
    return da != db ? (da < db ? -1 : 1) : (ta < tb ? -1 : 1);
  }
  // The moment counts: a local date and its stored time may lie a day apart
  // from the other date's when their zones differ.
  const double x = ta + double(da - db) * kDaySeconds;
  switch (op) {
    case actions::kEqual: case actions::kNotEqual: case actions::kStrictEqual: case actions::kEqualForm1:
    case actions::kEqualForm2: case actions::kFindEqual:
      // The equality-type ops accept nearly equal times. Other ops use exact ordering.
      if (float_::near_equal(x, tb)) return 0;
      break;
    default:
      break;
  }
  return x < tb ? -1 : x > tb ? 1 : 0;
}

// A word index picks a field by name, and an integer picks fields 1 to 14. Anything else raises
// out-of-range with the index.
Cell* pick(Cell* series, i32 index, Cell* index_cell) {
  int field = 0;
  if (index_cell && index_cell->type() >= T_WORD && index_cell->type() <= T_GET_WORD) {
    field = field_of_symbol(index_cell->word_symbol());
  } else if (index >= 1 && index <= 14) {
    field = index;
  }
  if (!field) {
    Cell n;
    raise_error(Err::ScriptOutOfRange, index_cell ? index_cell : set_integer(&n, index));
  }
  return get_field(series, field);
}

// Binds this datatype's action handlers to date! in the datatype registry.
void register_type() {
  using namespace actions;
  actions::SlotTable slots;
  slots.set<kMake>(&make);
  slots.set<kRandom>(&random);
  slots.set<kTo>(&to);
  slots.set<kForm>(&form);
  slots.set<kMold>(&mold);
  slots.set<kEvalPath>(&eval_path);
  slots.set<kCompare>(&compare);
  slots.set<kAdd>(&add);
  slots.set<kSubtract>(&subtract);
  slots.set<kPick>(&pick);
  datatype::register_type(T_DATE, 0, "date!", slots);
}

}  // namespace zot::date
