#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// libFuzzer's bytes without a copy and without a terminating NUL, so that reading past the end
// is something the address sanitizer sees.
QByteArray fuzzInput(const uint8_t *data, size_t size);

// A broken promise of the code under test: prints the reason and aborts, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] void fuzzFail(const QString &reason);
inline void fuzzCheck(bool holds, const char *promise) { if (!holds) fuzzFail(QString::fromLatin1(promise)); }

// What a required text field holds once accepted.
inline bool isFilled(const QString &field) { return !field.isEmpty() && field == field.trimmed(); }
