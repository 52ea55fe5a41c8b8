#pragma once

#include <QtTest>

// Qt 6.7 and later narrow a std::chrono count to int inside the QTRY_*
// macros, which expand in the test's own code: under -Wconversion that
// warning, Qt's and not the test's, would fail the build with Qt 6.8.
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0) && defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wconversion"
#endif
