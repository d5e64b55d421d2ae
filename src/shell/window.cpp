// SPDX-License-Identifier: MIT
#include "shell/window.h"

namespace vek {

// Sets only the loaded flag; other fields keep their declared defaults.
Form LoadCompressForm() {
  Form form;
  form.loaded = true;
  return form;
}

void UnloadForm(Form& form) {
  form.loaded = false;
}

}  // namespace vek
