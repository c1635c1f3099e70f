// The date_ built-ins with local time set to UTC: creating, validating,
// changing, reading, comparing and formatting dates, leap years, dates the
// C library cannot break down, and the first seconds of 1970.
#include "../support/BuiltinCall.h"

#include "bindings/world/Function_Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using test_support::Call;
using test_support::R;
using test_support::S;

// Fixture that pins local time to UTC around each test, because the C library's breakdown depends
// on TZ and the expected strings name exact hours.
class FunctionDate : public test_support::BuiltinTest {
protected:
    void SetUp() override {
        int32_t id = -1;
        // The lookup decides whether registration still has to happen, so a later test in the same
        // process does not register the group a second time.
        if (!Code_Function_Find("date_create_datetime", &id)) Function_Misc_Init();
        const char* tz = getenv("TZ");
        m_hadTz = tz != nullptr;
        // The value is copied because a later setenv may invalidate the pointer that getenv
        // returned.
        if (m_hadTz) m_tz = tz;
        setenv("TZ", "UTC", 1);
        // Changing the variable is not enough by itself; tzset makes the C library read it again.
        tzset();
        BuiltinTest::SetUp();
    }
    void TearDown() override {
        BuiltinTest::TearDown();
        // An unset TZ and an empty one can mean different zones to the C library, so a variable
        // that was absent is removed instead of being set to an empty string.
        if (m_hadTz) setenv("TZ", m_tz.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    static double Real(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Real(); }
    static std::string Text(const char* name, std::initializer_list<CValue> args) { return Call(name, args).Text(); }
    static double DateTime(double y, double mo, double d, double h, double mi, double s) {
        return Real("date_create_datetime", {R(y), R(mo), R(d), R(h), R(mi), R(s)});
    }
    static double Date(double y, double mo, double d) { return Real("date_create_date", {R(y), R(mo), R(d)}); }
    static std::string Stamp(double date) { return Text("date_datetime_string", {R(date)}); }

private:
    bool m_hadTz = false;
    std::string m_tz;
};

TEST_F(FunctionDate, CreatedDatesSitHalfASecondIntoTheirSecond) {
    const double y2k = DateTime(2000, 1, 1, 0, 0, 0);
    // Day 0 is 30 December 1899, which puts 1 January 2000 at day 36526. The extra half second
    // keeps an inexact day fraction from being floored into the second before.
    EXPECT_NEAR(y2k, 36526.0 + 0.5 / 86400.0, 1e-9);
    EXPECT_EQ(Text("date_date_string", {R(y2k)}), "01/01/2000");
    EXPECT_EQ(Text("date_time_string", {R(y2k)}), "00:00:00");
    EXPECT_EQ(Date(2000, 1, 1), y2k);
    // The year is rounded, the other fields truncated.
    EXPECT_EQ(Stamp(DateTime(1999.6, 3.9, 4.9, 5.9, 6.9, 7.9)), "04/03/2000 05:06:07");
    // This call rounds its month as well: 2.6 becomes March, where truncation would give February.
    EXPECT_EQ(Stamp(Date(1999.6, 2.6, 4.4)), "04/03/2000 00:00:00");
    // Years before 1900 are held to 1900.
    EXPECT_EQ(Text("date_date_string", {R(DateTime(1850, 6, 1, 0, 0, 0))}), "01/06/1900");
}

TEST_F(FunctionDate, TimesAndEarlyDatesReadBackTheirOwnSecond) {
    const double t = Real("date_create_time", {R(12), R(30), R(15)});
    EXPECT_EQ(Text("date_time_string", {R(t)}), "12:30:15");
    EXPECT_EQ(Real("date_get_second", {R(t)}), 15);
    EXPECT_EQ(Real("date_date_of", {R(t)}), 1.0);  // 31 December 1899
    // This stamp lies half a second before the 1970 epoch. Flooring gives -1, the right second,
    // while truncation toward zero would give 0 and read as 1970. That -1 is also the value mktime
    // returns for failure, so it must not be taken for an error here.
    EXPECT_EQ(Stamp(DateTime(1969, 12, 31, 23, 59, 59)), "31/12/1969 23:59:59");
}

TEST_F(FunctionDate, TheFirstSecondsOf1970AreOrdinaryDates) {
    for (int32_t s : {0, 1, 8, 59}) {
        // Adds the same half second that the creating built-ins add, so s = 8 sits at 8.5 seconds
        // past the epoch.
        const double d = kDateUnixEpoch + (s + 0.5) / 86400.0;
        EXPECT_EQ(Real("date_get_year", {R(d)}), 1970) << s;
        EXPECT_EQ(Real("date_get_second", {R(d)}), s);
        EXPECT_NEAR(Real("date_inc_day", {R(d), R(1)}), d + 1.0, 1e-9);
    }
    EXPECT_EQ(Stamp(kDateUnixEpoch), "01/01/1970 00:00:00");
}

TEST_F(FunctionDate, CurrentDateTimeDateAndTimeAgree) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const double before = Real("date_current_datetime", {});
        const double date = Real("date_current_date", {});
        const double time = Real("date_current_time", {});
        const double after = Real("date_current_datetime", {});
        // Equal readings on both sides show that the two calls in between saw the same second;
        // otherwise the attempt is dropped and repeated.
        if (before != after) continue;  // a second boundary passed
        // The date and time variants both return the full moment: neither strips the part its name
        // leaves out.
        EXPECT_EQ(date, before);
        EXPECT_EQ(time, before);
        EXPECT_EQ(Real("date_is_today", {R(before)}), 1);
        EXPECT_EQ(Real("date_is_today", {R(before - 1)}), 0);
        return;
    }
    FAIL() << "the clock never held still";
}

TEST_F(FunctionDate, Validation) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double want;
    };
    // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one. A
    // fractional month such as 2.5 is refused, not rounded, and a list with too few arguments
    // answers 0.
    const std::vector<Case> cases = {
        {"date_valid_date", {2001, 2, 29}, 0}, {"date_valid_date", {2000, 2, 29}, 1},
        {"date_valid_date", {1900, 2, 29}, 0}, {"date_valid_date", {2000, 2.5, 1}, 0},
        {"date_valid_date", {2000, 13, 1}, 0}, {"date_valid_date", {-1, 1, 1}, 0},
        {"date_valid_date", {2000, 4, 31}, 0}, {"date_valid_date", {2000, 12, 31}, 1},
        {"date_valid_date", {2000, 1}, 0},     {"date_valid_time", {24, 0, 0}, 0},
        {"date_valid_time", {23, 59, 59}, 1},  {"date_valid_time", {0, 60, 0}, 0},
        {"date_valid_time", {0, 0, -1}, 0},    {"date_valid_datetime", {2000, 2, 29, 23, 59, 59}, 1},
        {"date_valid_datetime", {2000, 2, 29, 23, 59}, 0}, {"date_valid_datetime", {2000, 2, 30, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        std::vector<CValue> args;
        for (double v : c.args) args.push_back(R(v));
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.name, &id));
        CValue result = {};
        // The handler gets the list's real length, so the rows that are too short test how it
        // treats a wrong count.
        Code_Function_Get(id)->handler(&result, nullptr, nullptr, int32_t(args.size()), args.data());
        EXPECT_EQ(result.real, c.want) << c.name << " " << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(Real("date_valid_date", {S("2000"), R(1), R(1)}), 0);
}

TEST_F(FunctionDate, IncrementsNormaliseInUtc) {
    const double jan31 = Date(2001, 1, 31);
    struct Case {
        const char* name;
        double date, amount;
        const char* want;
    };
    // Month and year steps change the field first and normalise afterwards: 31 January plus one
    // month is 31 February, which runs on to 3 March, and minus two is 31 November, hence 1
    // December. Day amounts are truncated toward zero, so 2.9 moves two days and -0.9 none, yet
    // 0.6 of a second still reaches the next one.
    const std::vector<Case> cases = {
        {"date_inc_month", jan31, 1, "03/03/2001 00:00:00"},
        {"date_inc_month", jan31, -2, "01/12/2000 00:00:00"},
        {"date_inc_year", Date(2000, 2, 29), 1, "01/03/2001 00:00:00"},
        {"date_inc_week", jan31, 1, "07/02/2001 00:00:00"},
        {"date_inc_day", jan31, 2.9, "02/02/2001 00:00:00"},
        {"date_inc_day", jan31, -0.9, "31/01/2001 00:00:00"},
        {"date_inc_hour", jan31, -1, "30/01/2001 23:00:00"},
        {"date_inc_minute", jan31, 1441, "01/02/2001 00:01:00"},
        {"date_inc_second", jan31, 0.6, "31/01/2001 00:00:01"},
    };
    for (const Case& c : cases) EXPECT_EQ(Stamp(Real(c.name, {R(c.date), R(c.amount)})), c.want) << c.name;
}

TEST_F(FunctionDate, CalendarFields) {
    const double d = DateTime(2000, 3, 1, 13, 14, 15);  // a Wednesday
    struct Case {
        const char* name;
        double want;
    };
    // 1 March is day 31 + 29 + 1 = 61, with 60 whole days before it. The hour, minute and second
    // totals build on those 60 days, and the week is 60 / 7 = 8 in whole numbers.
    const std::vector<Case> cases = {
        {"date_get_year", 2000},      {"date_get_month", 3},          {"date_get_day", 1},
        {"date_get_hour", 13},        {"date_get_minute", 14},        {"date_get_second", 15},
        {"date_get_weekday", 3},      {"date_get_day_of_year", 61},   {"date_get_week", 8},
        {"date_get_hour_of_year", 60 * 24 + 13},
        {"date_get_minute_of_year", (60 * 24 + 13) * 60 + 14},
        {"date_get_second_of_year", ((60 * 24 + 13) * 60 + 14) * 60 + 15},
        {"date_days_in_month", 31},   {"date_days_in_year", 366},     {"date_leap_year", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, {R(d)}), c.want) << c.name;
    EXPECT_EQ(Real("date_get_week", {R(Date(2000, 1, 7))}), 0);
    // Weeks are blocks of seven days counted from 1 January, starting at 0, whatever the weekday:
    // 7 January is six days in, 8 January seven.
    EXPECT_EQ(Real("date_get_week", {R(Date(2000, 1, 8))}), 1);
    struct Year {
        double year, february, days;
    };
    for (const Year& y : std::vector<Year>{{1900, 28, 365}, {2000, 29, 366}, {2004, 29, 366}, {2100, 28, 365}}) {
        // A day in February makes the month length show the leap rule. The year 2100 also lies
        // past the range of a signed 32-bit count of seconds.
        const double feb = Date(y.year, 2, 10);
        EXPECT_EQ(Real("date_days_in_month", {R(feb)}), y.february) << y.year;
        EXPECT_EQ(Real("date_days_in_year", {R(feb)}), y.days) << y.year;
        EXPECT_EQ(Real("date_leap_year", {R(feb)}), y.days == 366 ? 1 : 0) << y.year;
    }
}

TEST_F(FunctionDate, SpansAreSymmetricAndComparisonsUseTheRightPart) {
    const double a = Date(2000, 1, 1);
    const double b = Date(2001, 1, 1);
    EXPECT_EQ(Real("date_day_span", {R(a), R(b)}), Real("date_day_span", {R(b), R(a)}));
    EXPECT_NEAR(Real("date_day_span", {R(a), R(b)}), 366, 1e-9);
    // A year counts as 365.25 days and a month as a twelfth of that, so this leap year spans
    // slightly more than 1.
    EXPECT_NEAR(Real("date_year_span", {R(a), R(b)}), 366 / 365.25, 1e-12);
    EXPECT_NEAR(Real("date_month_span", {R(b), R(a)}), 366 * 12 / 365.25, 1e-9);
    EXPECT_NEAR(Real("date_week_span", {R(a), R(b)}), 366 / 7.0, 1e-9);
    EXPECT_NEAR(Real("date_hour_span", {R(a), R(b)}), 366 * 24, 1e-6);
    EXPECT_NEAR(Real("date_minute_span", {R(a), R(b)}), 366 * 1440, 1e-4);
    // The tolerance grows as the unit shrinks, since any error in the day difference is multiplied
    // too, here by 86400.
    EXPECT_NEAR(Real("date_second_span", {R(a), R(b)}), 366 * 86400, 1e-3);

    // The next morning is later than the evening by date but earlier by time of day, so a
    // comparison that used the wrong part would change sign.
    const double morning = DateTime(2000, 5, 5, 8, 0, 0);
    const double evening = DateTime(2000, 5, 5, 20, 0, 0);
    const double nextMorning = DateTime(2000, 5, 6, 8, 0, 0);
    EXPECT_EQ(Real("date_compare_datetime", {R(evening), R(morning)}), 1);
    EXPECT_EQ(Real("date_compare_datetime", {R(morning), R(evening)}), -1);
    EXPECT_EQ(Real("date_compare_datetime", {R(morning), R(morning)}), 0);
    EXPECT_EQ(Real("date_compare_date", {R(morning), R(evening)}), 0);
    EXPECT_EQ(Real("date_compare_date", {R(nextMorning), R(evening)}), 1);
    EXPECT_EQ(Real("date_compare_time", {R(morning), R(nextMorning)}), 0);
    EXPECT_EQ(Real("date_compare_time", {R(nextMorning), R(evening)}), -1);
    EXPECT_EQ(Real("date_date_of", {R(evening)}) + Real("date_time_of", {R(evening)}), evening);
}

TEST_F(FunctionDate, DatesWithoutABreakdownFormatAsInvalidTime) {
    // 1e300 days is still a finite number of seconds, but far beyond what time_t can hold; NaN has
    // no order at all, so a plain range test can let it through.
    for (double d : {1e300, -1e300, std::nan("")}) {
        EXPECT_EQ(Stamp(d), "invalid time") << d;
        EXPECT_EQ(Text("date_date_string", {R(d)}), "invalid time");
        EXPECT_EQ(Text("date_time_string", {R(d)}), "invalid time");
        EXPECT_EQ(Real("date_get_year", {R(d)}), 0);
        EXPECT_EQ(Real("date_inc_month", {R(d), R(1)}), 0);
        EXPECT_EQ(Real("date_is_today", {R(d)}), 0);
        // Out-of-range fields and amounts are the C library's to refuse.
        DateTime(d, d, d, d, d, d);
        // Here the date is good and the amount is not, and the answer is still 0.
        EXPECT_EQ(Real("date_inc_week", {R(Date(2000, 1, 1)), R(d)}), 0);
    }
}

}  // namespace
