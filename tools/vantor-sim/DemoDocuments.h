#pragma once

#include <string>
#include <vector>

namespace vsim {

// The fifteen auto-chat texts of the demo, AutoChatStr1 first.
const std::vector<std::string>& demoAutoChatTexts();

// The demo's app.ini: an "[Autochat Messages]" section laid out as the
// simulator writes it (value padded to a column, a tab, "; comment").
std::string demoAppIni();

// A small controls.cfg; Vantor only shows it in its debug output.
std::string demoControlsCfg();

// Writes app.ini and controls.cfg into dir (created if missing). A file
// there that this program did not write is never replaced: that would be a
// user's own simulator settings. False with a reason.
bool prepareDocuments(const std::string& dir, std::string& error);

} // namespace vsim
