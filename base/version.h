// The application's name and version as the window, the logs and the saved
// games show them.
#pragma once

#define APP_WINDOW_TITLE "Quorvale 0.27 DEMO"
#define APP_VERSION_TEXT "v0.27 DEMO"
