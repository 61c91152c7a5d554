# A stand-in for the engine's audio watermark package.
class PerthImplicitWatermarker:
    def apply_watermark(self, wav, sample_rate):
        return wav
