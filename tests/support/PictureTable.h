#pragma once
#include <QPixmap>

#include "ui/Images.h"

namespace testenv {

// Every picture accessor with its name, for the tests and the gallery that go through all of them.
struct PictureAccessor {
    const char* name;
    QPixmap (*fn)();
};

inline const PictureAccessor kPictures[] = {
    {"IMG_Lock", Images::IMG_Lock},
    {"IMG_Chart", Images::IMG_Chart},
    {"IMG_DatabaseCtrl", Images::IMG_DatabaseCtrl},
    {"IMG_User", Images::IMG_User},
    {"IMG_Log", Images::IMG_Log},
    {"IMG_search_filled", Images::IMG_search_filled},
    {"IMG_railroad_crossing_sign", Images::IMG_railroad_crossing_sign},
    {"IMG_Logout", Images::IMG_Logout},
    {"IMG_print_orange", Images::IMG_print_orange},
    {"IMG_logo", Images::IMG_logo},
    {"IMG_help", Images::IMG_help},
    {"IMG_Pause", Images::IMG_Pause},
    {"IMG_Resume", Images::IMG_Resume},
    {"IMG_Open", Images::IMG_Open},
    {"IMG_Close", Images::IMG_Close},
    {"IMG_FMFolder", Images::IMG_FMFolder},
    {"IMG_Refresh", Images::IMG_Refresh},
    {"IMG_Verify", Images::IMG_Verify},
    {"IMG_OnOff", Images::IMG_OnOff},
};

}  // namespace testenv
