#pragma once

#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn in code so that they scale and need no resource files.
namespace pictures {
// The 16-pixel pictures of the request history's "Type" column.
QPixmap QuestionMark();  // a device of another maker
QPixmap IoModule();      // one of the maker's I/O modules
QIcon ApplicationIcon(); // the window's and the About box's icon
// The application's picture at any size, as the icon draws it: for the desktop's icon theme.
QPixmap ApplicationPicture(int size);
} // namespace pictures
