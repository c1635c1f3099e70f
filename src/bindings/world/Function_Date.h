// Dates for the date_ built-ins: a date is a real counting days since
// 1899-12-30 00:00, its fraction the time of day. Calendar fields come from
// the C library's local-time breakdown; the date_inc_ handlers work in UTC so
// that whole calendar units are added without a time-zone shift.
#pragma once

#include "bindings/world/Function_Game.h"

#include <cstdint>
#include <ctime>

// The date of 1970-01-01 00:00.
constexpr double kDateUnixEpoch = 25569.0;

// Seconds since 1970-01-01 00:00 UTC to a date, placed in the middle of its
// second.
double Date_FromSeconds(int64_t seconds);
// A date to seconds since 1970-01-01 00:00 UTC, truncated toward zero
// (INT64_MIN for NaN and dates out of range).
int64_t Date_ToSeconds(double date);
// The local-time breakdown of the date; false when the C library has none.
bool Date_LocalFields(double date, struct tm* out);

bool Date_IsLeapYear(int64_t year);
// Month 1..12; 0 for any other month.
int32_t Date_DaysInMonth(int64_t year, int32_t month);
// Whether the calendar day exists (year not negative).
bool Date_IsValidDay(int64_t year, int64_t month, int64_t day);
bool Date_IsValidTime(int64_t hour, int64_t minute, int64_t second);
// Seconds from the start of the year to the moment (month 1..12).
int64_t Date_SecondOfYear(int64_t year, int32_t month, int64_t day, int64_t hour, int64_t minute, int64_t second);

// The date_ handlers in their registration order.
extern const BuiltinEntry Function_Misc_DateEntries[];
extern const int32_t Function_Misc_DateEntryCount;
