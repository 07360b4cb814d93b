// make_data builds every data file the game reads from soubory/ together with
// the program icon and its sizes for the desktop's icon theme, and rebuilds
// them byte for byte: the drawing, the tune and the click are computed from
// fixed numbers, the text files beside this one and a small seeded generator,
// with no clock and no system randomness. Each format has its own file here;
// the rules, the tune and the icon's font are the text files rules.txt,
// tune.txt and font.txt. After changing any of them, rebuild the committed
// files from the repository root with
// `build/tools/make_data soubory app/pelmora.ico app/icons` and commit them
// with it; test_datafiles fails while the committed files differ from what it
// makes.

#include "bitmaps.h"
#include "icons.h"
#include "midi.h"
#include "rules.h"
#include "sources.h"
#include "wave.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    using namespace makedata;
    if (argc != 4) {
        std::cerr << "usage: make_data <data-dir> <icon-file> <theme-icon-dir>\n";
        return 2;
    }
    try {
        const std::filesystem::path dataDir = argv[1];
        std::filesystem::create_directories(dataDir);
        writeFile(dataDir / "pozadi.bmp", makeBackground());
        writeFile(dataDir / "sirka.bmp", makeMatch());
        writeFile(dataDir / "hudba.mid", makeMusic(readTune("tune.txt")));
        writeFile(dataDir / "klik.wav", makeClick());
        writeFile(dataDir / "pravidla.dat", makeRules(readSource("rules.txt")));
        const Font font = readFont("font.txt");
        writeFile(argv[2], makeIcon(font));
        const std::filesystem::path themeDir = argv[3];
        std::filesystem::create_directories(themeDir);
        for (int size : ThemeIconSizes)
            writeFile(themeDir / ("pelmora-" + std::to_string(size) + ".png"), makeThemeIcon(font, size));
    } catch (const std::exception &e) {
        std::cerr << "make_data: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
