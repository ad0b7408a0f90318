(function () {
  'use strict';
  const DB_LEVEL_METHODS = ['dropDatabase', 'stats', 'dbStats', 'serverStatus', 'runCommand',
    'getCollectionNames', 'listCollections', 'createCollection'];
  const CURSOR_ONLY = ['hasNext', 'next', 'limit', 'skip', 'sort', 'count'];

  function cursorThrow(name) {
    return function () {
      throw new Error('.' + name + '() is not supported on script query results: ' +
        'find()/aggregate() already return a materialised array \u2014 use toArray() or ' +
        'iterate directly.');
    };
  }

  function wrapArrayResult(documents) {
    const copy = documents.slice();
    for (const name of CURSOR_ONLY)
      Object.defineProperty(copy, name,
        { value: cursorThrow(name), enumerable: false, configurable: true });
    Object.defineProperty(copy, 'toArray',
      { value: function () { return copy; }, enumerable: false, configurable: true });
    return copy;
  }

  function invoke(kind, name, method, args) {
    const text = __dispatch(kind, name ? String(name) : '', method, JSON.stringify(args));
    const parsed = JSON.parse(text);
    if (method === 'find' || method === 'aggregate')
      return wrapArrayResult(Array.isArray(parsed.documents) ? parsed.documents : []);
    return parsed;
  }

  function makeContainerProxy(collection) {
    return new Proxy({}, {
      get(target, property) {
        if (typeof property !== 'string')
          return undefined;
        return function (...args) { return invoke('container', collection, property, args); };
      }
    });
  }

  const db = new Proxy({}, {
    get(target, property) {
      if (typeof property !== 'string')
        return undefined;
      if (DB_LEVEL_METHODS.includes(property))
        return function (...args) { return invoke('database', '', property, args); };
      return makeContainerProxy(property);
    }
  });

  function print(...args) {
    __print(args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' '));
  }

  globalThis.db = db;
  globalThis.print = print;
})();
