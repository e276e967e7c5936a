#pragma once

// The names and the icon the windowed program gives its QApplication, once it is made. The
// window titles are the windows' own captions: no name is added to them.
void ConfigureApplication();
