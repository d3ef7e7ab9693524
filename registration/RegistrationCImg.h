#ifndef LUMO_REGISTRATION_CIMG_H
#define LUMO_REGISTRATION_CIMG_H

// The one place the engine includes CImg: no display, no console messages.
#ifndef cimg_display
#define cimg_display 0
#endif
#ifndef cimg_verbosity
#define cimg_verbosity 0
#endif
#include <CImg.h>

#endif // LUMO_REGISTRATION_CIMG_H
