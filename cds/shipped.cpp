#include "cds/shipped.h"

const char kShippedArchiveSuffix[] = ".jsa";
const char kShippedSealSuffix[] = ".seal";
const char kShippedListSuffix[] = ".classlist";
const char kShippedCacheSuffix[] = ".aot";
const char kShippedConfigurationSuffix[] = ".aotconf";
const char kWriterVariable[] = "LVR_CDS_WRITER";
const char kRecordFlag[] = "--lvr-cds-record";
const char kTrainFlag[] = "--lvr-cds-train";
const char kShipFlag[] = "--lvr-cds-ship";
const char kCheckFlag[] = "--lvr-cds-check";

// Java 18 to 24 are not measured; taking them as not relocating costs a package an archive made at
// install time instead of one it carries, never a refused archive.
bool RuntimeRelocatesArchives(int major) { return major >= 25; }
