#include "source/grx/convert/conversion.h"

namespace grx {

ConversionSettings& conversionSettings() {
    static ConversionSettings settings;
    return settings;
}

void buildConversionTables() {}

}  // namespace grx
