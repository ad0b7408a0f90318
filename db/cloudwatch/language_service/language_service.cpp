/*
 * Holds the one shared CloudWatch language service, built on first use and returned by reference.
 */
#include "db/cloudwatch/language_service/language_service.hpp"

namespace tarvo_db_cloudwatch::language_service {

const CloudWatchLanguageService& CloudWatchLanguageService::instance()
{
    static const CloudWatchLanguageService service;
    return service;
}

} // namespace tarvo_db_cloudwatch::language_service
