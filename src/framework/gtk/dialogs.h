// Native dialogs for the dialog plug-in: GTK message dialogs and GtkFileChooserNative, both
// asynchronous and transient for the calling window.
#pragma once

#include <string>

#include "framework/hosts.h"

namespace fw::gtk {

class GtkBackend;

class GtkDialogHost : public DialogHost {
  public:
    explicit GtkDialogHost(GtkBackend& backend) : backend_(backend) {}
    void show_message(const MessageDialogOptions& options, std::function<void(std::string)> done) override;
    void choose_paths(const FileDialogOptions& options, std::function<void(ChosenPaths)> done) override;

  private:
    GtkBackend& backend_;
};

// A plain modal message for a start that failed, shown without any window of ours; returns once the user
// has closed it. Needs the display to be open (initialize).
void show_start_failure(const std::string& title, const std::string& headline, const std::string& detail);

}  // namespace fw::gtk
