/*
 * Holds the licence as one constant string, its lines parted by line feeds and none after the
 * last.
 */
#include "plan/licence.hpp"

namespace kry {

std::string_view data_licence_text() {
    // The view points at string literals, which live as long as the program, so a caller may keep
    // it without copying. Adjacent literals join with nothing between them, hence the line feed
    // that ends each piece but the last. The header states the length, so an edit here must update
    // it there.
    static constexpr std::string_view text =
        "Krynd data licence\n"
        "1) Grant of licence: Krynd owns the data product and holds all intellectual\n"
        "property rights in it. Krynd grants the user a non-exclusive,\n"
        "non-assignable and non-transferable licence, without restriction, to use\n"
        "the data product for any purpose, to share it with others and to create\n"
        "value-added and derivative products from it. This licence is not a sale\n"
        "of any of the rights of Krynd in the data product.\n"
        "2) No warranty: The data product is supplied as is, without any change,\n"
        "and was not prepared to meet the particular requirements of the licensee.\n"
        "Krynd gives no warranty of any kind, express or implied, including the\n"
        "warranties of merchantability and of fitness for a particular purpose.\n"
        "In no event shall Krynd be liable for any indirect, special, consequential\n"
        "or other damages of any kind arising from the use of the data product,\n"
        "even where Krynd has been told that such damages might occur, and whether\n"
        "the claim is made in contract or otherwise.";
    return text;
}

}  // namespace kry
