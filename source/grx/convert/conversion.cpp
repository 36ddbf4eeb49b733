/*
 * Holds the shared conversion settings in one static object and passes table building to the
 * dither code.
 */
#include "source/grx/convert/conversion.h"

#include "source/grx/convert/dither.h"

namespace grx {

ConversionSettings& conversionSettings() {
    static ConversionSettings settings;
    return settings;
}

void buildConversionTables() { buildDitherTables(); }

}  // namespace grx
