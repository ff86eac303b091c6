/* The image decoder and encoder compiled from Debian's headers by this
 * build, so that the sanitizer and fuzz builds see inside them. */
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image.h>
#include <stb_image_write.h>
