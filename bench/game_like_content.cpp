#include "game_like_content.h"

#include <random>

namespace bench {

std::string game_like_content(std::size_t size, std::uint32_t seed) {
    static const char* const words[] = {"sprite ", "monster ", "0x3F ", "item_id=", "\r\n", "map ", "skill ", "1024 "};
    std::mt19937 random(seed);
    std::string content;
    content.reserve(size + 16);
    while (content.size() < size) {
        content += words[random() % 8];
        content.push_back(static_cast<char>(random()));
    }
    content.resize(size);
    return content;
}

}  // namespace bench
