// The date representation, its conversions and calendar rules, and the date_
// built-ins of the "Misc.." group. Local-time breakdowns and conversions are
// the host's (the C library's localtime_r and mktime); the date_inc_
// functions work in UTC (gmtime_r and timegm).
#include "bindings/world/Function_Date.h"

#include "base/Convert.h"
#include "base/String.h"
#include "host/os/HostOs.h"
#include "script/Code_Function.h"

#include <algorithm>
#include <climits>
#include <cmath>


// ---- conversions and calendar ------------------------------------------------------

double Date_FromSeconds(int64_t seconds) { return (static_cast<double>(seconds) + 0.5) / 86400.0 + kDateUnixEpoch; }

// The half second that Date_FromSeconds adds is what makes the round trip exact. Second -1 is
// stored as -0.5 / 86400 + 25569, the floor of -0.5 is -1, and the same second comes back;
// truncation would give 0. The offset also absorbs the tiny rounding error of the division.
int64_t Date_ToSeconds(double date) {
    // Rounded down, not toward zero: a date before 1970 made by
    // Date_FromSeconds lies half a second into its second and must read back
    // as that second, not the next one.
    return Convert_RealToInt64(std::floor((date - kDateUnixEpoch) * 86400.0));
}

bool Date_LocalFields(double date, struct tm* out) {
    return HostOs_LocalFields(Date_ToSeconds(date), out);
}

// Century years are leap only when divisible by 400: 1900 is not, 2000 is, and 2024 passes by the
// first test. Year 0 counts as leap.
bool Date_IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t Date_DaysInMonth(int64_t year, int32_t month) {
    static constexpr int32_t kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The range test must come before the table is read, since month - 1 is the index. The 0 it
    // answers also makes a bad month contribute no days to a sum.
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : kLengths[month - 1];
}

bool Date_IsValidDay(int64_t year, int64_t month, int64_t day) {
    // The month is tested at full width before the cast below. Cast first, a month of 4294967297
    // would wrap to 1 and pass. The year has no upper limit.
    if (year < 0 || month < 1 || month > 12) return false;
    return day >= 1 && day <= Date_DaysInMonth(year, static_cast<int32_t>(month));
}

bool Date_IsValidTime(int64_t hour, int64_t minute, int64_t second) {
    // Second 60 is refused, so a leap second does not count as a valid time.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Adds up the full months before this one, then the days before this day. For 1 March 2024 00:00
// that is 31 + 29 + 0 = 60 days, or 5184000 seconds. The day is not range-checked, which
// SecondOfYear below relies on to shift the result by whole days.
int64_t Date_SecondOfYear(int64_t year, int32_t month, int64_t day, int64_t hour, int64_t minute, int64_t second) {
    int64_t days = 0;
    for (int32_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
    return (days + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}

namespace {

// Any value that is not a real reads as 0.0, which as a date is 1899-12-30 00:00; handlers built
// on this never refuse an argument for its type.
double Real(const CValue& v) { return v.Kind() == VALUE_REAL ? v.real : 0.0; }

// Calendar fields are ints: wider values are held to the int range so that
// the arithmetic on them stays defined (the C library then reports failure).
int32_t ClampInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); }
// Both held to the int range, so that offsets added to them cannot overflow.
int64_t Rounded(double x) { return ClampInt(Convert_RealToInt64(std::nearbyint(x))); }
int64_t Truncated(double x) { return ClampInt(Convert_RealToInt64(x)); }

void GiveReal(CValue* result, double x) { CValue::SetReal(result, x); }

// mktime normalises the fields it is given, so out-of-range values roll over: month 13 becomes
// January of the next year.
double FromLocal(struct tm* fields) { return Date_FromSeconds(HostOs_FromLocalFields(fields)); }

// The three date_current_ entries share the handler that answers this value, so each of them
// carries both the day and the time of day.
double Now() { return Date_FromSeconds(HostOs_WallClockSeconds()); }

// ---- creating ----------------------------------------------------------------------

QM_BUILTIN(F_DateCurrentDateTime) { GiveReal(result, Now()); }

QM_BUILTIN(F_DateCreateDateTime) {
    struct tm f = {};
    // tm_year counts from 1900, and here earlier years are held at 1900; date_create_date has no
    // such floor. Only the year is rounded in this handler, the other five arguments lose their
    // fraction: a month of 3.7 is March.
    f.tm_year = ClampInt(std::max<int64_t>(Rounded(Real(args[0])) - 1900, 0));
    // tm_mon counts from 0. The subtraction is done in 64 bits on a value already in the int
    // range, so it cannot overflow, and the clamp brings it back into an int.
    f.tm_mon = ClampInt(Truncated(Real(args[1])) - 1);
    f.tm_mday = ClampInt(Truncated(Real(args[2])));
    f.tm_hour = ClampInt(Truncated(Real(args[3])));
    f.tm_min = ClampInt(Truncated(Real(args[4])));
    f.tm_sec = ClampInt(Truncated(Real(args[5])));
    // A negative tm_isdst makes mktime work out for itself whether daylight saving time applies on
    // that day.
    f.tm_isdst = -1;
    GiveReal(result, FromLocal(&f));
}

QM_BUILTIN(F_DateCreateDate) {
    struct tm f = {};
    // Year 1899 gives -1 here, which mktime accepts as a year before 1900. All three arguments are
    // rounded, so a month of 3.7 is April.
    f.tm_year = ClampInt(Rounded(Real(args[0])) - 1900);
    f.tm_mon = ClampInt(Rounded(Real(args[1])) - 1);
    f.tm_mday = ClampInt(Rounded(Real(args[2])));
    f.tm_isdst = -1;
    GiveReal(result, FromLocal(&f));
}

QM_BUILTIN(F_DateCreateTime) {
    struct tm f = {};  // day 0 of January 1900
    f.tm_hour = ClampInt(Rounded(Real(args[0])));
    f.tm_min = ClampInt(Rounded(Real(args[1])));
    f.tm_sec = ClampInt(Rounded(Real(args[2])));
    // tm_isdst stays 0, so the hours are read as standard time. mktime turns day 0 of January 1900
    // into 31 December 1899, one day after date 0: where local time equals UTC, 6:00:00 answers
    // about 1.25.
    GiveReal(result, FromLocal(&f));
}

// Exactly `expected` arguments, all reals with whole values, into out.
bool WholeArguments(int32_t argc, const CValue* args, int32_t expected, int64_t* out) {
    // Checked before anything is written: the callers' arrays hold exactly `expected` elements,
    // and the loop below runs to argc.
    if (argc != expected) return false;
    for (int32_t i = 0; i < argc; ++i) {
        if (args[i].Kind() != VALUE_REAL) return false;
        const double v = args[i].real;
        // An infinity equals its own floor, so finiteness needs its own test. A day of 12.5 fails
        // the second test, and numeric text such as "12" has already failed on its kind.
        if (!std::isfinite(v) || v != std::floor(v)) return false;
        out[i] = Convert_RealToInt64(v);
    }
    return true;
}

QM_BUILTIN(F_DateValidDateTime) {
    int64_t v[6];
    // The order of the tests matters: v is filled completely only when WholeArguments succeeds,
    // and the short circuit keeps it from being read otherwise.
    const bool valid = WholeArguments(argc, args, 6, v) && Date_IsValidDay(v[0], v[1], v[2]) &&
                       Date_IsValidTime(v[3], v[4], v[5]);
    GiveReal(result, valid ? 1.0 : 0.0);
}

QM_BUILTIN(F_DateValidDate) {
    int64_t v[3];
    GiveReal(result, WholeArguments(argc, args, 3, v) && Date_IsValidDay(v[0], v[1], v[2]) ? 1.0 : 0.0);
}

QM_BUILTIN(F_DateValidTime) {
    int64_t v[3];
    GiveReal(result, WholeArguments(argc, args, 3, v) && Date_IsValidTime(v[0], v[1], v[2]) ? 1.0 : 0.0);
}

// ---- changing ----------------------------------------------------------------------

// Adds amount to one UTC calendar field and normalises. A date without a
// breakdown, or a sum outside the field's range, leaves the result 0.
void IncField(CValue* result, const CValue* args, int tm::*field, int64_t unit, int64_t amount) {
    struct tm f = {};
    if (!HostOs_UtcFields(Date_ToSeconds(Real(args[0])), &f)) return;
    // Summed as doubles because the product can leave the int range: 7 times the largest int is
    // 15032385529, which a double still holds exactly. The range test below then decides before
    // the cast.
    const double sum = static_cast<double>(f.*field) + static_cast<double>(unit) * static_cast<double>(amount);
    if (!(sum >= INT_MIN && sum <= INT_MAX)) return;
    f.*field = static_cast<int32_t>(sum);
    // timegm normalises the changed field into the others. 31 January plus one month becomes 31
    // February, which comes out as 2 March in a leap year and 3 March in other years; the day is
    // not held to the end of the month.
    GiveReal(result, Date_FromSeconds(HostOs_FromUtcFields(&f)));
}

QM_BUILTIN(F_DateIncYear) { IncField(result, args, &tm::tm_year, 1, Rounded(Real(args[1]))); }
QM_BUILTIN(F_DateIncMonth) { IncField(result, args, &tm::tm_mon, 1, Rounded(Real(args[1]))); }
QM_BUILTIN(F_DateIncWeek) { IncField(result, args, &tm::tm_mday, 7, Rounded(Real(args[1]))); }
// Days drop the fraction of the amount while the other units round it: 1.9 adds one day here but
// two hours in date_inc_hour. Negative amounts step back.
QM_BUILTIN(F_DateIncDay) { IncField(result, args, &tm::tm_mday, 1, Truncated(Real(args[1]))); }
QM_BUILTIN(F_DateIncHour) { IncField(result, args, &tm::tm_hour, 1, Rounded(Real(args[1]))); }
QM_BUILTIN(F_DateIncMinute) { IncField(result, args, &tm::tm_min, 1, Rounded(Real(args[1]))); }
QM_BUILTIN(F_DateIncSecond) { IncField(result, args, &tm::tm_sec, 1, Rounded(Real(args[1]))); }

// ---- reading -----------------------------------------------------------------------

// A handler that answers one number from the date's local breakdown; a date
// without one leaves the result 0.
template <double (*Read)(const struct tm&)>
void FromFields(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    // Read is a template argument rather than a parameter, so each reader yields a separate plain
    // function that fits the handler column of the table.
    struct tm f = {};
    if (Date_LocalFields(Real(args[0]), &f)) GiveReal(result, Read(f));
}

// Widened before the addition, so a tm_year near the top of the int range cannot overflow.
int64_t Year(const struct tm& f) { return int64_t{f.tm_year} + 1900; }
// dayShift chooses where counting starts: 0 counts completed time since 1 January 00:00, 1 counts
// the current day as well.
int64_t SecondOfYear(const struct tm& f, int64_t dayShift) {
    return Date_SecondOfYear(Year(f), f.tm_mon + 1, f.tm_mday + dayShift, f.tm_hour, f.tm_min, f.tm_sec);
}

double ReadYear(const struct tm& f) { return static_cast<double>(Year(f)); }
double ReadMonth(const struct tm& f) { return f.tm_mon + 1; }
// tm_yday starts at 0, so 1 to 7 January are week 0 whatever their weekday, and 31 December is
// week 52.
double ReadWeek(const struct tm& f) { return f.tm_yday / 7; }
double ReadDay(const struct tm& f) { return f.tm_mday; }
double ReadHour(const struct tm& f) { return f.tm_hour; }
double ReadMinute(const struct tm& f) { return f.tm_min; }
double ReadSecond(const struct tm& f) { return f.tm_sec; }
// Sunday is 0 and Saturday is 6.
double ReadWeekday(const struct tm& f) { return f.tm_wday; }
// The shift of one day makes 1 January day 1; the division drops the time of day. The hour, minute
// and second readers count from 0: 2 January 03:00 is hour 27.
double ReadDayOfYear(const struct tm& f) { return static_cast<double>(SecondOfYear(f, 1) / 86400); }
double ReadHourOfYear(const struct tm& f) { return static_cast<double>(SecondOfYear(f, 0) / 3600); }
double ReadMinuteOfYear(const struct tm& f) { return static_cast<double>(SecondOfYear(f, 0) / 60); }
double ReadSecondOfYear(const struct tm& f) { return static_cast<double>(SecondOfYear(f, 0)); }
double ReadDaysInMonth(const struct tm& f) { return Date_DaysInMonth(Year(f), f.tm_mon + 1); }
double ReadDaysInYear(const struct tm& f) { return Date_IsLeapYear(Year(f)) ? 366 : 365; }
double ReadLeapYear(const struct tm& f) { return Date_IsLeapYear(Year(f)) ? 1 : 0; }

QM_BUILTIN(F_DateIsToday) {
    struct tm date = {};
    struct tm now = {};
    // Both moments are broken down in local time, so the answer changes at local midnight. If
    // either has no breakdown, the result is left untouched.
    if (!Date_LocalFields(Real(args[0]), &date) || !HostOs_LocalFields(HostOs_WallClockSeconds(), &now)) return;
    const bool same = date.tm_year == now.tm_year && date.tm_mon == now.tm_mon && date.tm_yday == now.tm_yday;
    GiveReal(result, same ? 1.0 : 0.0);
}

// ---- spans and comparisons -----------------------------------------------------------

template <int Numerator, int Denominator100>
void Span(CValue* result, CGameInstance*, CGameInstance*, int32_t, CValue* args) {
    // The absolute difference makes the order of the two dates irrelevant.
    const double difference = std::fabs(Real(args[0]) - Real(args[1]));
    // Template arguments are ints, so the divisor is given in hundredths: 36525 stands for a year
    // of 365.25 days. A difference of 730.5 days is 2 years or 730.5 * 12 / 365.25 = 24 months.
    // The answer keeps its fraction.
    GiveReal(result, difference * Numerator / (Denominator100 / 100.0));
}

// With a NaN on either side both tests fail and the answer is -1.
double Compare(double a, double b) { return a == b ? 0.0 : (a > b ? 1.0 : -1.0); }
double WholePart(double d) { return std::trunc(d); }
// Takes the sign of the date, as trunc cuts toward zero: -1.25 splits into -1 and -0.25. The two
// parts always add up to the date again for finite values.
double FractionPart(double d) { return d - std::trunc(d); }

QM_BUILTIN(F_DateCompareDateTime) { GiveReal(result, Compare(Real(args[0]), Real(args[1]))); }
// The split is made on the number itself, without a local breakdown, so the day boundary lies at
// UTC midnight.
QM_BUILTIN(F_DateCompareDate) { GiveReal(result, Compare(WholePart(Real(args[0])), WholePart(Real(args[1])))); }
QM_BUILTIN(F_DateCompareTime) { GiveReal(result, Compare(FractionPart(Real(args[0])), FractionPart(Real(args[1])))); }
QM_BUILTIN(F_DateDateOf) { GiveReal(result, WholePart(Real(args[0]))); }
QM_BUILTIN(F_DateTimeOf) { GiveReal(result, FractionPart(Real(args[0]))); }

// ---- text --------------------------------------------------------------------------

void Format(CValue* result, const CValue* args, const char* format) {
    struct tm f = {};
    char text[128];
    // The breakdown must succeed before strftime reads f. strftime answers 0 when the text does
    // not fit, and the buffer's contents are then not usable. The buffer ends with this call, so
    // the result is given a duplicate.
    if (!Date_LocalFields(Real(args[0]), &f) || strftime(text, sizeof text, format, &f) == 0)
        CValue::TakeText(result, String_Duplicate("invalid time"));
    else CValue::TakeText(result, String_Duplicate(text));
}

// Day first, padded with zeros, on a 24-hour clock: 05/03/2024 07:08:09 is 5 March.
QM_BUILTIN(F_DateDateTimeString) { Format(result, args, "%d/%m/%Y %H:%M:%S"); }
QM_BUILTIN(F_DateDateString) { Format(result, args, "%d/%m/%Y"); }
QM_BUILTIN(F_DateTimeString) { Format(result, args, "%H:%M:%S"); }

}  // namespace

// Ids follow this order.
const BuiltinEntry Function_Misc_DateEntries[] = {
    {"date_current_datetime", F_DateCurrentDateTime, 0},
    {"date_current_date", F_DateCurrentDateTime, 0},
    {"date_current_time", F_DateCurrentDateTime, 0},
    {"date_create_datetime", F_DateCreateDateTime, 6},
    {"date_create_date", F_DateCreateDate, 3},
    {"date_create_time", F_DateCreateTime, 3},
    // Any count: a call with another count answers 0.
    {"date_valid_datetime", F_DateValidDateTime, BUILTIN_ANY_COUNT},
    {"date_valid_date", F_DateValidDate, BUILTIN_ANY_COUNT},
    {"date_valid_time", F_DateValidTime, BUILTIN_ANY_COUNT},
    {"date_inc_year", F_DateIncYear, 2},
    {"date_inc_month", F_DateIncMonth, 2},
    {"date_inc_week", F_DateIncWeek, 2},
    {"date_inc_day", F_DateIncDay, 2},
    {"date_inc_hour", F_DateIncHour, 2},
    {"date_inc_minute", F_DateIncMinute, 2},
    {"date_inc_second", F_DateIncSecond, 2},
    {"date_get_year", FromFields<ReadYear>, 1},
    {"date_get_month", FromFields<ReadMonth>, 1},
    {"date_get_week", FromFields<ReadWeek>, 1},
    {"date_get_day", FromFields<ReadDay>, 1},
    {"date_get_hour", FromFields<ReadHour>, 1},
    {"date_get_minute", FromFields<ReadMinute>, 1},
    {"date_get_second", FromFields<ReadSecond>, 1},
    {"date_get_weekday", FromFields<ReadWeekday>, 1},
    {"date_get_day_of_year", FromFields<ReadDayOfYear>, 1},
    {"date_get_hour_of_year", FromFields<ReadHourOfYear>, 1},
    {"date_get_minute_of_year", FromFields<ReadMinuteOfYear>, 1},
    {"date_get_second_of_year", FromFields<ReadSecondOfYear>, 1},
    {"date_year_span", Span<1, 36525>, 2},
    {"date_month_span", Span<12, 36525>, 2},
    {"date_week_span", Span<1, 700>, 2},
    {"date_day_span", Span<1, 100>, 2},
    {"date_hour_span", Span<24, 100>, 2},
    {"date_minute_span", Span<1440, 100>, 2},
    {"date_second_span", Span<86400, 100>, 2},
    {"date_compare_datetime", F_DateCompareDateTime, 2},
    {"date_compare_date", F_DateCompareDate, 2},
    {"date_compare_time", F_DateCompareTime, 2},
    {"date_date_of", F_DateDateOf, 1},
    {"date_time_of", F_DateTimeOf, 1},
    {"date_datetime_string", F_DateDateTimeString, 1},
    {"date_date_string", F_DateDateString, 1},
    {"date_time_string", F_DateTimeString, 1},
    {"date_days_in_month", FromFields<ReadDaysInMonth>, 1},
    {"date_days_in_year", FromFields<ReadDaysInYear>, 1},
    {"date_leap_year", FromFields<ReadLeapYear>, 1},
    {"date_is_today", F_DateIsToday, 1},
};
const int32_t Function_Misc_DateEntryCount =
    static_cast<int32_t>(sizeof(Function_Misc_DateEntries) / sizeof(Function_Misc_DateEntries[0]));
