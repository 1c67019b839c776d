/* Says the SDL functions the code may look for are there (the shim has them). */
#define SDL_VERSION_ATLEAST(x, y, z) 1
