// A dialog provider that keeps every script error dialog it was asked to
// show and answers as told, and the report's laid-out form, for the tests of
// error reports.
#pragma once

#include "base/MemoryManager.h"
#include "host/dialog/Dialog.h"
#include "script/Code_Error.h"

#include <string>
#include <vector>

struct ShownErrorDialog {
    std::string caption;
    std::string text;
    bool allowIgnore;
};

class RecordingDialogs : public DialogProvider {
public:
    void ShowMessage(const char*, const char*) override {}
    bool AskQuestion(const char*, const char*) override { return false; }
    void ShowFatal(const char*, const char*) override {}
    DialogErrorChoice ShowCodeError(const char* caption, const char* text, bool allowIgnore) override {
        shown.push_back({caption, text, allowIgnore});
        return answer;
    }
    std::vector<ShownErrorDialog> shown;
    DialogErrorChoice answer = DIALOG_ERROR_IGNORE;
};

// The rule of hashes that frames a report.
inline const std::string kReportHashes = std::string(92, '#') + "\n";

// A report as the dialog lays it out.
inline std::string LaidOut(const std::string& text) {
    char* laid = Code_Error_Layout(text.c_str());
    std::string result = laid;
    MEM_FREE(laid);
    return result;
}
