// Build step: renders kelpo's icon, a small SVG, into the PNG images the interface carries
// (the browser tab's 64×64 icon, the 180×180 touch icon). With --full-bleed the transparent
// corners are painted in the brand colour, since a home screen rounds the icon itself and
// would show them black.
//
// Usage: kelpo_render_icon <icon.svg> <size> <output.png> [--full-bleed]
#include <vips/vips8>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "--full-bleed")) {
    std::cerr << "usage: kelpo_render_icon <icon.svg> <size> <output.png> [--full-bleed]\n";
    return 2;
  }
  if (VIPS_INIT(argv[0])) {
    std::cerr << "libvips did not start\n";
    return 1;
  }
  const int size = std::atoi(argv[2]);
  try {
    // Drawn at the wanted size rather than scaled from pixels, so every edge stays sharp.
    vips::VImage image = vips::VImage::thumbnail(
        argv[1], size, vips::VImage::option()->set("height", size)->set("size", VIPS_SIZE_FORCE));
    if (argc == 5) {
      image = image.flatten(
          vips::VImage::option()->set("background", std::vector<double>{232, 69, 44}));
    }
    if (image.width() != size || image.height() != size) {
      std::cerr << "the icon rendered at " << image.width() << "x" << image.height() << "\n";
      return 1;
    }
    image.pngsave(argv[3], vips::VImage::option()->set("strip", true)->set("compression", 9));
  } catch (const vips::VError& e) {
    std::cerr << "cannot render " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  vips_shutdown();
  return 0;
}
