// The global conversion settings; stored without checks.
#include "grx.h"
#include "source/grx/convert/conversion.h"

extern "C" {

GrxStatus GrxSetBitonalConversionMethod(int16_t method, int16_t parameter) {
    grx::conversionSettings().bitonalMethod = method;
    grx::conversionSettings().bitonalParameter = parameter;
    return GRX_OK;
}

GrxStatus GrxSetRgbPaletteConversionMethod(int16_t method) {
    grx::conversionSettings().rgbPaletteMethod = method;
    return GRX_OK;
}

}  // extern "C"
