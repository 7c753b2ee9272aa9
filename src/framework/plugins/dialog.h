// The dialog plug-in: message (also behind the pages' alert and confirm), open and save, shown by the
// back end's dialog host; every command answers when the user has answered.
#pragma once

#include "framework/app.h"
#include "framework/hosts.h"

namespace fw::plugins {

class Dialog : public Plugin {
  public:
    std::string_view name() const override { return "dialog"; }
    bool handle(std::string_view command, Request& request) override;
};

// The button labels of a "buttons" value: "Ok", "OkCancel", "YesNo", "YesNoCancel", or an object of
// custom labels {ok, no, cancel}.
std::vector<std::string> dialog_buttons(const Json* buttons);

}  // namespace fw::plugins
