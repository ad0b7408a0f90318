#pragma once

// Whether the cloud-import page is open; the page is still to come and extends it.
// Threading: UI thread only.

namespace tarvo_ui::view::vault::cloud_import {

struct CloudImportState {
    bool open = false;
    void close() { open = false; }
};

} // namespace tarvo_ui::view::vault::cloud_import
